// The YAML half of run.py's check with the reader Continue uses (npm `yaml`, pinned in
// ui/package.json): reads [{case, answer}] on standard input, prints the failures as JSON.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { isDeepStrictEqual } from 'node:util';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const YAML = require('yaml');

function read(text) {
  // Continue's reader: the whole text as one document; errors of the document are refusals.
  const document = YAML.parseDocument(text);
  if (document.errors.length > 0) throw document.errors[0];
  return document.toJS();
}

function stripOurs(value, container) {
  if (value === null || value === undefined) return {};
  if (value === null || typeof value !== 'object' || Array.isArray(value) || !(container in value)) return value;
  const copy = { ...value };
  let held = copy[container];
  if (Array.isArray(held)) held = held.filter((item) => !(item && item.name === 'vorn'));
  else if (held && typeof held === 'object')
    held = Object.fromEntries(Object.entries(held).filter(([key]) => key !== 'vorn'));
  if (
    held === null ||
    held === undefined ||
    (Array.isArray(held) ? held.length === 0 : typeof held === 'object' && Object.keys(held).length === 0)
  ) {
    delete copy[container];
  } else {
    copy[container] = held;
  }
  return copy;
}

function ourEntry(value, container) {
  const held = value && typeof value === 'object' ? value[container] : undefined;
  if (Array.isArray(held)) return held.filter((item) => item && item.name === 'vorn').at(-1);
  if (held && typeof held === 'object') return held.vorn;
  return undefined;
}

const failures = [];
for (const { case: test, answer } of JSON.parse(readFileSync(0, 'utf8'))) {
  const fail = (what, after, detail = '') =>
    failures.push({ reader: 'yaml (npm)', client: test.client, what, before: test.text, after, detail });
  const steps = [
    ['configure', answer.configured, true, test.text],
    ['remove', answer.removed, false, test.text],
    ['remove after configure', answer.configured_removed, false, answer.configured],
  ];
  for (const [step, text, hasEntry, source] of steps) {
    if (typeof text !== 'string' || typeof source !== 'string') continue;
    let start;
    try {
      start = read(source);
    } catch (error) {
      fail(`${step}: the panel edited a file the reader refuses`, text, String(error.message).split('\n')[0]);
      continue;
    }
    let after;
    try {
      after = read(text);
    } catch (error) {
      fail(`${step}: the reader refuses the result`, text, String(error.message).split('\n')[0]);
      continue;
    }
    if (hasEntry && !isDeepStrictEqual(ourEntry(after, answer.container), answer.entry))
      fail(`${step}: the entry read back is not ours`, text, JSON.stringify(ourEntry(after, answer.container)));
    if (!hasEntry && ourEntry(after, answer.container) !== undefined) fail(`${step}: our entry is still there`, text);
    if (!isDeepStrictEqual(stripOurs(after, answer.container), stripOurs(start, answer.container)))
      fail(`${step}: something else changed`, text);
  }
}
process.stdout.write(JSON.stringify(failures));
