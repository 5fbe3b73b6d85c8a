// The field view of a configuration file: which lines hold a simple value, and how to write
// one back without touching the rest of the file.

export type ConfigKind = 'json' | 'toml' | 'yaml' | 'kv';
export type FieldKind = 'boolean' | 'number' | 'text';
export type Quote = 'double' | 'single' | 'none';

export type ConfigField = {
  line: number;
  section: string;
  key: string;
  kind: FieldKind;
  value: string;
  help: string[];
  before: string;
  after: string;
  quote: Quote;
  // The value as written between its quotes, escapes included.
  raw: string;
};

export function configKind(path: string): ConfigKind {
  const dot = path.lastIndexOf('.');
  const ext = dot < 0 ? '' : path.slice(dot + 1).toLowerCase();
  if (ext === 'json' || ext === 'json5') return 'json';
  if (ext === 'toml') return 'toml';
  if (ext === 'yml' || ext === 'yaml') return 'yaml';
  return 'kv';
}

const NUMBER = String.raw`-?\d[\d_]*(?:\.\d+)?(?:[eE][+-]?\d+)?`;
const DOUBLE = String.raw`"(?:[^"\\]|\\.)*"`;
const TOKEN = String.raw`(?:true|false|${NUMBER}|${DOUBLE}|'[^']*')`;
const NUMBER_ONLY = new RegExp(`^${NUMBER}$`);

const COMMENT = /^\s*(?:#|\/\/|!|;)(.*)$/;
const JSON_KEY = String.raw`(?:${DOUBLE}|[A-Za-z_][\w-]*)`;
const JSON_OPEN = new RegExp(String.raw`^\s*(${JSON_KEY})\s*:\s*\{\s*$`);
const JSON_CLOSE = /^\s*[}\]]\s*,?\s*$/;
const JSON_FIELD = new RegExp(String.raw`^(\s*(${JSON_KEY})\s*:\s*)(${TOKEN})(\s*,?\s*(?:\/\/.*)?)$`);
const TOML_SECTION = /^\s*\[([^\]]+)\]\s*(?:#.*)?$/;
const TOML_FIELD = new RegExp(String.raw`^(\s*([A-Za-z0-9_.-]+|${DOUBLE})\s*=\s*)(${TOKEN})(\s*(?:#.*)?)$`);
const YAML_SECTION = /^(\s*)([^\s#:][^:]*?)\s*:\s*$/;
const YAML_FIELD = new RegExp(String.raw`^((\s*)([^\s#:][^:]*?)\s*:\s+)(${TOKEN})(\s*(?:#.*)?)$`);
const KV_SECTION = /^\s*\[([^\]]+)\]\s*$/;
const KV_FIELD = /^([^=:#!;\s[][^=:]*[=:]\s*)(.*?)(\s*)$/;

const unquoteKey = (key: string) => (key.length >= 2 && key.startsWith('"') && key.endsWith('"') ? key.slice(1, -1) : key);

// Shown text of a double-quoted value: only \" and \\ stand for one character.
export function readDoubleQuoted(raw: string): string {
  return raw.replace(/\\(["\\])/g, '$1');
}

function valueOf(token: string): Pick<ConfigField, 'kind' | 'value' | 'quote' | 'raw'> {
  const q = token[0];
  if (token.length >= 2 && (q === '"' || q === "'") && token.endsWith(q)) {
    const raw = token.slice(1, -1);
    return q === '"'
      ? { kind: 'text', value: readDoubleQuoted(raw), quote: 'double', raw }
      : { kind: 'text', value: raw, quote: 'single', raw };
  }
  if (token === 'true' || token === 'false') return { kind: 'boolean', value: token, quote: 'none', raw: token };
  if (NUMBER_ONLY.test(token)) return { kind: 'number', value: token, quote: 'none', raw: token };
  return { kind: 'text', value: token, quote: 'none', raw: token };
}

export function parseConfigFields(path: string, text: string): ConfigField[] {
  const kind = configKind(path);
  const fields: ConfigField[] = [];
  let help: string[] = [];
  let section = '';
  const stack: string[] = [];
  const yamlStack: { indent: number; key: string }[] = [];
  const field = (line: number, key: string, before: string, token: string, after: string) => {
    fields.push({ line, section, key: key.trim(), help, before, after, ...valueOf(token) });
  };

  text.split('\n').forEach((full, index) => {
    const line = full.endsWith('\r') ? full.slice(0, -1) : full;
    const comment = COMMENT.exec(line);
    if (comment) {
      if (kind !== 'json') help = [...help, comment[1].trim()];
      return;
    }
    let m: RegExpExecArray | null;
    if (kind === 'json') {
      if ((m = JSON_OPEN.exec(line))) {
        stack.push(unquoteKey(m[1]));
        return;
      }
      if (JSON_CLOSE.test(line)) {
        stack.pop();
        return;
      }
      section = stack.join('.');
      if ((m = JSON_FIELD.exec(line))) field(index, unquoteKey(m[2]), m[1], m[3], m[4]);
    } else if (kind === 'toml') {
      if ((m = TOML_SECTION.exec(line))) section = m[1].trim();
      else if ((m = TOML_FIELD.exec(line))) field(index, unquoteKey(m[2]), m[1], m[3], m[4]);
    } else if (kind === 'yaml') {
      const popTo = (indent: number) => {
        while (yamlStack.length && yamlStack[yamlStack.length - 1].indent >= indent) yamlStack.pop();
      };
      if ((m = YAML_SECTION.exec(line))) {
        popTo(m[1].length);
        yamlStack.push({ indent: m[1].length, key: m[2].trim() });
        return;
      }
      if ((m = YAML_FIELD.exec(line))) {
        popTo(m[2].length);
        section = yamlStack.map((e) => e.key).join('.');
        field(index, m[3], m[1], m[4], m[5]);
      }
    } else {
      if ((m = KV_SECTION.exec(line))) section = m[1].trim();
      else if ((m = KV_FIELD.exec(line))) field(index, m[1].replace(/\s*[=:]\s*$/, ''), m[1], m[2], m[3]);
    }
    help = [];
  });
  return fields;
}

const escapeAll = (value: string) => value.replace(/[\\"]/g, (c) => `\\${c}`);

// The written units of a double-quoted value: an escape pair, or one character.
function units(raw: string): string[] {
  const out: string[] = [];
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] === '\\' && (raw[i + 1] === '"' || raw[i + 1] === '\\')) out.push(raw.slice(i, ++i + 1));
    else out.push(raw[i]);
  }
  return out;
}

// Writes `value` for a field whose old text was `raw`: the unchanged start and end keep their
// escapes as written, and only the edited middle is escaped, so \n or \u00e9 are never doubled.
export function writeDoubleQuoted(raw: string, value: string): string {
  const old = units(raw);
  const shown = old.map((u) => (u.length === 2 ? u[1] : u));
  let start = 0;
  while (start < shown.length && start < value.length && shown[start] === value[start]) start++;
  let end = 0;
  while (
    end < shown.length - start &&
    end < value.length - start &&
    shown[shown.length - 1 - end] === value[value.length - 1 - end]
  )
    end++;
  const head = old.slice(0, start);
  const middle = escapeAll(value.slice(start, value.length - end));
  const tail = old.slice(old.length - end).join('');
  const next = (middle + tail)[0];
  // A lone backslash kept before a new quote or backslash would pair with it.
  if (head.length && head[head.length - 1] === '\\' && (next === '"' || next === '\\')) head[head.length - 1] = '\\\\';
  const written = head.join('') + middle + tail;
  return readDoubleQuoted(written) === value && !/(^|[^\\])(\\\\)*"/.test(written) ? written : escapeAll(value);
}

export function replaceConfigValue(text: string, field: ConfigField, value: string): string {
  const lines = text.split('\n');
  const line = lines[field.line];
  if (line === undefined) return text;
  const cr = line.endsWith('\r') ? '\r' : '';
  let written: string;
  if (field.quote === 'double') written = `"${writeDoubleQuoted(field.raw, value)}"`;
  else if (field.quote === 'single') written = value.includes("'") ? `"${escapeAll(value)}"` : `'${value}'`;
  else written = value;
  lines[field.line] = field.before + written + field.after + cr;
  return lines.join('\n');
}

const SECRET_KEY = /token|secret|passw(?:or)?d|api[_-]?key|credential/i;

export function findSecretFields(fields: ConfigField[]): ConfigField[] {
  return fields.filter((f) => f.kind === 'text' && f.value.trim() !== '' && SECRET_KEY.test(f.key));
}
