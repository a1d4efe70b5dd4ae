// Compiled by `tsc -p tsconfig.test.json` in `npm test`, never run. Each line marked @ts-expect-error
// must fail to compile, or tsc reports the mark as unused; the checks at the end compare types exactly.
import type { CliRecord, EditorRecord, SkillRecord, StatusRecord } from '../../ui/src/commands';
import { invoke } from '../../ui/src/invoke';
import { useCommand } from '../../ui/src/use-command';

export function callsThatMustNotCompile() {
  // @ts-expect-error a misspelt command name
  void invoke('get_statu');
  // @ts-expect-error a name the native side does not have
  void invoke('plugin:shell|open');
  // @ts-expect-error a command that takes arguments called without them
  void invoke('configure_editor');
  // @ts-expect-error an argument under the wrong name
  void invoke('configure_editor', { editor_id: 'cursor' });
  // @ts-expect-error an argument of the wrong type
  void invoke('save_login', { key: 42 });
  // @ts-expect-error arguments to a command that takes none
  void invoke('get_status', { verbose: true });
  // @ts-expect-error a field the answer does not have
  void invoke('get_status').then((status) => status.runing);
  // @ts-expect-error a command that takes arguments is no load a view can start on its own
  useCommand('save_login');
  // @ts-expect-error a misspelt load
  useCommand('detect_editor');
}

const answers = () => ({
  status: invoke('get_status'),
  statusWithEmptyArgs: invoke('get_status', {}),
  login: invoke('save_login', { key: 'ak-1' }),
  cli: invoke('install_cli'),
  skill: invoke('install_skill'),
  editors: invoke('detect_editors'),
  written: invoke('configure_editor', { editorId: 'cursor' }),
  log: invoke('get_log_content'),
});
type Answers = ReturnType<typeof answers>;
type EditorsLoad = ReturnType<typeof useCommand<'detect_editors'>>;

// True only when A and B are the same type (any included).
type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;
type Assert<T extends true> = T;

export type AnswerTypes = [
  Assert<Equal<Answers['status'], Promise<StatusRecord>>>,
  Assert<Equal<Answers['statusWithEmptyArgs'], Promise<StatusRecord>>>,
  Assert<Equal<Answers['login'], Promise<null>>>,
  Assert<Equal<Answers['cli'], Promise<CliRecord>>>,
  Assert<Equal<Answers['skill'], Promise<SkillRecord>>>,
  Assert<Equal<Answers['editors'], Promise<EditorRecord[]>>>,
  Assert<Equal<Answers['written'], Promise<string>>>,
  Assert<Equal<Answers['log'], Promise<string>>>,
  Assert<Equal<EditorsLoad['value'], EditorRecord[] | undefined>>,
  Assert<Equal<EditorsLoad['run'], () => Promise<EditorRecord[]>>>,
];
