// Every command the page may call, with its arguments and its answer. invoke() and useCommand() take
// their types from here, so a misspelt name or a wrong argument is a compile error, not a run-time one.

export interface StatusRecord {
  running: boolean;
  pid: number | null;
  logged_in: boolean;
  app_key_preview: string | null;
}

export interface CliRecord {
  installed: boolean;
  path: string | null;
  version: string | null;
}

export interface DockerRecord {
  installed: boolean;
  running: boolean;
  version: string | null;
}

export interface SkillRecord {
  installed: boolean;
  // The text to show: "Vorn Skill 已安装", or "Vorn Skill 已安装到 ~/.vorn/skill/" when this call unpacked it.
  message: string;
  unpacked: boolean;
}

// The native side adds fields to this record over time; the page reads these.
export interface EditorRecord {
  id: string;
  name: string;
  installed: boolean;
  configured: boolean;
  config_path: string | null;
}

// What a command that takes no arguments accepts: nothing, or an empty object.
export type NoArgs = Record<string, never>;

export interface Commands {
  get_status: { args: NoArgs; answer: StatusRecord };
  save_login: { args: { key: string }; answer: null };
  logout: { args: NoArgs; answer: null };
  check_cli: { args: NoArgs; answer: CliRecord };
  install_cli: { args: NoArgs; answer: CliRecord };
  install_skill: { args: NoArgs; answer: SkillRecord };
  setup_autostart: { args: NoArgs; answer: string };
  check_docker: { args: NoArgs; answer: DockerRecord };
  detect_editors: { args: NoArgs; answer: EditorRecord[] };
  configure_editor: { args: { editorId: string }; answer: string };
  get_log_content: { args: NoArgs; answer: string };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandAnswer<C extends CommandName> = Commands[C]['answer'];

// Commands that take no arguments: a view can load these on its own.
export type LoadName = { [C in CommandName]: CommandArgs<C> extends NoArgs ? C : never }[CommandName];

// The error text of a reply that is not an answer of its command.
export function unrecognisedAnswerText(cmd: CommandName): string {
  return `${cmd}: 无法识别的应答`;
}
