import { describe, expect, it } from 'vitest';
import { configKind, findSecretFields, parseConfigFields, replaceConfigValue, type ConfigField } from './configFields';

describe('configKind', () => {
  it.each([
    ['a/b.json', 'json'],
    ['x.JSON5', 'json'],
    ['sodium.toml', 'toml'],
    ['c.yml', 'yaml'],
    ['c.YAML', 'yaml'],
    ['options.txt', 'kv'],
    ['server.properties', 'kv'],
    ['noext', 'kv'],
    ['dir.toml/file', 'kv'],
  ])('%s → %s', (path, kind) => expect(configKind(path)).toBe(kind));
});

const pick = (f: ConfigField) => [f.section, f.key, f.kind, f.value, f.quote];

describe('parseConfigFields', () => {
  it('reads toml sections, help lines, quotes and trailing comments', () => {
    const text = [
      '# top',
      '[general]',
      '# Première ligne',
      '# Seconde ligne',
      'title = "Bienvenue" # affiché',
      'enabled = true',
      'radius = -1_200.5e3',
      "name = 'lit'",
      '"quoted.key" = 3',
      '',
      '[client . hud]',
      'scale = 0.75',
      'bare = nope',
    ].join('\n');
    const fields = parseConfigFields('x.toml', text);
    expect(fields.map(pick)).toEqual([
      ['general', 'title', 'text', 'Bienvenue', 'double'],
      ['general', 'enabled', 'boolean', 'true', 'none'],
      ['general', 'radius', 'number', '-1_200.5e3', 'none'],
      ['general', 'name', 'text', 'lit', 'single'],
      ['general', 'quoted.key', 'number', '3', 'none'],
      ['client . hud', 'scale', 'number', '0.75', 'none'],
    ]);
    expect(fields[0].help).toEqual(['Première ligne', 'Seconde ligne']);
    expect(fields[1].help).toEqual([]);
    expect(fields[0].line).toBe(4);
  });

  it('reads json nesting, skips comments and structure lines', () => {
    const text = ['{', '  // not help', '  "client": {', '    "fps": 60,', '    inner: {', '      "on": false', '    },', '    "label": "a\\"b\\\\c\\n"', '  },', '  "top": "x" // tail', '}'].join('\n');
    const fields = parseConfigFields('c.json', text);
    expect(fields.map(pick)).toEqual([
      ['client', 'fps', 'number', '60', 'none'],
      ['client.inner', 'on', 'boolean', 'false', 'none'],
      ['client', 'label', 'text', 'a"b\\c\\n', 'double'],
      ['', 'top', 'text', 'x', 'double'],
    ]);
    expect(fields.every((f) => f.help.length === 0)).toBe(true);
  });

  it('reads yaml sections by indentation', () => {
    const text = ['# aide', 'server:', '  port: 25565', '  motd: "Salut"', '  limits:', '    max: 20', '  name: prod', 'debug: false'].join('\n');
    expect(parseConfigFields('c.yaml', text).map(pick)).toEqual([
      ['server', 'port', 'number', '25565', 'none'],
      ['server', 'motd', 'text', 'Salut', 'double'],
      ['server.limits', 'max', 'number', '20', 'none'],
      ['', 'debug', 'boolean', 'false', 'none'],
    ]);
  });

  it('reads key and value lines with sections and several comment marks', () => {
    const text = ['! aide', '; encore', 'key=value  ', '[sec]', 'other: "q"', 'flag = true', '=bad', ' indented=x'].join('\r\n');
    const fields = parseConfigFields('options.txt', text);
    expect(fields.map(pick)).toEqual([
      ['', 'key', 'text', 'value', 'none'],
      ['sec', 'other', 'text', 'q', 'double'],
      ['sec', 'flag', 'boolean', 'true', 'none'],
    ]);
    expect(fields[0].help).toEqual(['aide', 'encore']);
  });

  it('stays quick on a large file of thousands of fields', () => {
    const text = Array.from({ length: 8000 }, (_, i) => `key${i} = "valeur ${i} \\n"`).join('\n');
    expect(text.length).toBeGreaterThan(200_000);
    expect(parseConfigFields('big.toml', text)).toHaveLength(8000);
  });
});

const one = (path: string, text: string, key: string) => parseConfigFields(path, text).find((f) => f.key === key)!;

describe('replaceConfigValue', () => {
  it('rewrites only the field line and keeps quotes, comments and \\r', () => {
    const text = '[general]\r\n# aide\r\ntitle = "Bienvenue" # affiché\r\nother = 1\r\n';
    const out = replaceConfigValue(text, one('a.toml', text, 'title'), 'Salut');
    expect(out).toBe('[general]\r\n# aide\r\ntitle = "Salut" # affiché\r\nother = 1\r\n');
  });

  // F13: escapes of the old value that the edit does not touch stay as written.
  it.each([
    ['same value byte for byte', String.raw`"Ligne\nSuite \u00e9 \"x\" \\ \t"`, null, String.raw`"Ligne\nSuite \u00e9 \"x\" \\ \t"`],
    ['edit after \\n keeps it', String.raw`"a\nb"`, String.raw`a\nbc`, String.raw`"a\nbc"`],
    ['edit between escapes', String.raw`"\n X \u00e9"`, String.raw`\n Y \u00e9`, String.raw`"\n Y \u00e9"`],
    ['new quote escaped', String.raw`"a"`, 'a"b', String.raw`"a\"b"`],
    ['new backslash escaped', String.raw`"a"`, 'a\\b', String.raw`"a\\b"`],
    ['kept \\" stays', String.raw`"say \"hi\""`, 'say "hi" now', String.raw`"say \"hi\" now"`],
    ['lone backslash before new quote', String.raw`"a\xb"`, 'a\\"b', String.raw`"a\\\"b"`],
    ['cleared', String.raw`"\n"`, '', '""'],
  ])('%s', (_name, token, typed, written) => {
    const text = `k = ${token} # c`;
    const field = one('a.toml', text, 'k');
    const out = replaceConfigValue(text, field, typed ?? field.value);
    expect(out).toBe(`k = ${written} # c`);
    // Reading back gives what was typed.
    expect(one('a.toml', out, 'k').value).toBe(typed ?? field.value);
  });

  it.each([
    ["single quotes kept", "k = 'a'", 'b\\n', "k = 'b\\n'"],
    ['a typed quote in single quotes writes double quotes', "k = 'a'", "l'eau \\", 'k = "l\'eau \\\\"'],
    ['bare number', 'k = 3', '4', 'k = 4'],
    ['boolean', 'k = true', 'false', 'k = false'],
  ])('%s', (_name, text, typed, out) => {
    const written = replaceConfigValue(text, one('a.toml', text, 'k'), typed);
    expect(written).toBe(out);
    expect(one('a.toml', written, 'k').value).toBe(typed);
  });

  it('keeps every other line of a json file', () => {
    const text = '{\n  "a": "x",\n  "b": 2\n}';
    expect(replaceConfigValue(text, one('c.json', text, 'b'), '5')).toBe('{\n  "a": "x",\n  "b": 5\n}');
  });
});

describe('findSecretFields', () => {
  const text = [
    'apiToken = "abc"',
    'client_secret = "s"',
    'password = "p"',
    'passwd = "p"',
    'api-key = "k"',
    'API_KEY = "k"',
    'apikey = "k"',
    'credentials = "c"',
    'secret = ""',
    'token = "  "',
    'secretCount = 3',
    'name = "x"',
  ].join('\n');
  it('flags non-blank texts with secret-looking keys only', () => {
    expect(findSecretFields(parseConfigFields('a.toml', text)).map((f) => f.key)).toEqual([
      'apiToken',
      'client_secret',
      'password',
      'passwd',
      'api-key',
      'API_KEY',
      'apikey',
      'credentials',
    ]);
  });
});
