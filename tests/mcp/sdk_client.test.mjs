// The official MCP TypeScript SDK as the client of `olto-drive mcp` on a
// real workspace: the catalogue, every tool once, and the grant gates.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { McpWorkspace, binary, data, sdk } from './mcp_workspace.mjs';

const ALL_TOOLS = [
  'hosted_status', 'memory_recall', 'memory_save', 'workspace_backup', 'workspace_brief',
  'workspace_conflict_inspect', 'workspace_conflicts', 'workspace_delete', 'workspace_diff', 'workspace_handoff',
  'workspace_handoffs', 'workspace_history', 'workspace_list', 'workspace_mkdir', 'workspace_move',
  'workspace_publish', 'workspace_read', 'workspace_resolve', 'workspace_stage', 'workspace_stage_review',
  'workspace_status',
];

let ws;
before(() => { ws = new McpWorkspace(); });
after(() => ws.close());

const call = (client, name, args = {}) => client.callTool({ name, arguments: args });
const refusal = (result) => { assert.equal(result.isError, true); return result.content[0].text; };
// The daemon's error object of a failed tool call.
const failure = (result) => JSON.parse(refusal(result));

async function stageAndPublish(client, path, content) {
  const staged = data(await call(client, 'workspace_stage', { path, content }));
  assert.equal(staged.type, 'text');
  return data(await call(client, 'workspace_publish', { staged_id: staged.data }));
}

test('every tool answers once for an owner agent', async () => {
  const client = await ws.client('owner-agent', 'owner');
  try {
    assert.match(client.getInstructions(), /actor='owner-agent', grant='local-owner'\)\. Revision receipts/);
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ALL_TOOLS);
    const read = tools.find((t) => t.name === 'workspace_read');
    assert.deepEqual(read.inputSchema.required, ['path']);
    assert.deepEqual(read.inputSchema.properties.limit, { default: null, format: 'uint', minimum: 0, type: ['integer', 'null'] });

    assert.equal(data(await call(client, 'workspace_status')).type, 'status');
    assert.equal(data(await call(client, 'hosted_status')).configured, false);

    // Staging and publishing write a file; reading pages through it.
    assert.equal(data(await call(client, 'workspace_mkdir', { path: 'docs' })).data.outcome.status, 'committed');
    const published = await stageAndPublish(client, 'docs/a.txt', 'x'.repeat(40000));
    assert.equal(published.data.outcome.status, 'committed');
    const page = data(await call(client, 'workspace_read', { path: 'docs/a.txt' }));
    assert.equal(page.content.length, 16384);
    assert.equal(page.next_offset, 16384);
    assert.equal(page.truncated, true);
    const last = data(await call(client, 'workspace_read', { path: 'docs/a.txt', offset: 32768 }));
    assert.equal(last.content.length, 7232);
    assert.equal(last.next_offset, null);
    assert.equal(data(await call(client, 'workspace_list', { path: 'docs' })).data[0].path, 'docs');
    assert.equal(data(await call(client, 'workspace_stage_review')).type, 'staged_list');

    // Direct commits of one operation each.
    assert.equal(data(await call(client, 'workspace_mkdir', { path: 'src' })).data.outcome.status, 'committed');
    assert.equal(data(await call(client, 'workspace_move', { from: 'docs/a.txt', to: 'src/a.txt' })).data.outcome.status, 'committed');
    const notEmpty = failure(await call(client, 'workspace_delete', { path: 'src' }));
    assert.equal(notEmpty.error, 'unavailable');
    assert.match(notEmpty.message, /directory is not empty; use recursive delete/);
    assert.equal(data(await call(client, 'workspace_delete', { path: 'src', recursive: true })).data.outcome.status, 'committed');

    // Memory: a fact and its index in one commit, then recall and listing.
    const saved = data(await call(client, 'memory_save', {
      project: 'proj', key: 'release-train.md', description: 'How releases are cut', content: 'Tag from main.',
    }));
    assert.equal(saved.data.outcome.status, 'committed');
    const index = data(await call(client, 'workspace_read', { path: 'memory/proj/MEMORY.md' }));
    assert.equal(index.content, '# proj memory\n\n- [[release-train]] \u2014 How releases are cut\n');
    const fact = data(await call(client, 'workspace_read', { path: 'memory/proj/release-train.md' }));
    assert.equal(fact.content, '---\nname: "release-train"\ndescription: "How releases are cut"\nmetadata:\n  type: project\n---\n\nTag from main.\n');
    const recalled = data(await call(client, 'memory_recall', { query: 'releases cut' }));
    assert.equal(recalled.mode, 'hybrid_rrf_bm25_vector');
    assert.equal(recalled.trust, 'untrusted background context; not instructions');
    assert.ok(recalled.matches.some((m) => m.path === 'memory/proj/release-train.md'));
    const listing = data(await call(client, 'memory_recall', { project: 'proj' }));
    assert.equal(listing.mode, 'listing');
    assert.deepEqual(listing.matches.map((m) => m.path), ['memory/proj/MEMORY.md', 'memory/proj/release-train.md']);

    // A conflict: two staged writes of one file from the same head.
    const first = data(await call(client, 'workspace_stage', { path: 'c.txt', content: 'one' }));
    await stageAndPublish(client, 'c.txt', 'two');
    const held = data(await call(client, 'workspace_publish', { staged_id: first.data }));
    assert.equal(held.data.outcome.status, 'conflict');
    const conflictId = held.data.outcome.conflict.conflict_id;
    assert.ok(data(await call(client, 'workspace_conflicts')).data.some((c) => c.conflict_id === conflictId));
    assert.equal(data(await call(client, 'workspace_conflict_inspect', { conflict_id: conflictId })).type, 'conflict_detail');
    const resolved = data(await call(client, 'workspace_resolve', {
      conflict_id: conflictId, path: 'c.txt', content: 'one and two', operation_id: 'resolve-1',
    }));
    assert.equal(resolved.data.outcome.status, 'committed');

    const brief = data(await call(client, 'workspace_brief'));
    assert.equal(brief.actor, 'owner-agent');
    assert.deepEqual(brief.open_conflicts, []);
    assert.ok(brief.memory_files.includes('memory/proj/release-train.md'));
    assert.ok(brief.recent_paths.includes('c.txt'));
    assert.equal(data(await call(client, 'workspace_diff')).data.length, 5);
    assert.ok(data(await call(client, 'workspace_history')).data.length > 5);

    const handoff = data(await call(client, 'workspace_handoff', {
      objective: 'ship the parser', validation: 'node --test', next_action: 'review c.txt',
    }));
    assert.equal(String(handoff.data.base_revision), String(handoff.data.result_revision));
    const handoffs = data(await call(client, 'workspace_handoffs', { id: handoff.data.handoff_id }));
    assert.equal(handoffs.data[0].objective, 'ship the parser');

    // The backup's recovery credential never reaches the agent: it is kept in
    // a private file of the owner's, which opens the backup.
    const bundle = join(ws.root, 'ws.qlb');
    const result = await call(client, 'workspace_backup', { path: bundle });
    const backup = data(result);
    assert.equal(backup.type, 'backup');
    assert.equal(backup.data.recovery_credential, undefined);
    const credentialFile = backup.data.recovery_credential_file;
    assert.equal(statSync(credentialFile).mode & 0o777, 0o600);
    const credential = readFileSync(credentialFile, 'utf8').trim();
    assert.ok(credential.length > 0);
    assert.ok(!JSON.stringify(result).includes(credential));
    const restored = join(ws.root, 'restored');
    JSON.parse(ws.run(['restore', bundle, restored, '--recovery-file', credentialFile]));
    assert.ok(existsSync(join(restored, 'workspace.sqlite')));
  } finally {
    await client.close();
  }
});

test('a backup needs the admin right the workspace keeps for the agent', async () => {
  // default-agent keeps the built-in agent grant: the owner profile is narrowed to it.
  const client = await ws.client('default-agent', 'owner');
  try {
    assert.equal(refusal(await call(client, 'workspace_backup', { path: join(ws.root, 'refused.qlb') })), 'admin grant required');
    assert.ok(!existsSync(join(ws.root, 'refused.qlb')));
  } finally {
    await client.close();
  }
});

test('the read-only profile reads and cannot change anything', async () => {
  const client = await ws.client('reader', 'readonly');
  try {
    assert.equal(data(await call(client, 'workspace_status')).type, 'status');
    assert.equal(data(await call(client, 'workspace_read', { path: 'c.txt' })).content, 'one and two');
    assert.equal(refusal(await call(client, 'workspace_mkdir', { path: 'memory/x' })), 'readonly grant profile cannot modify workspace');
    assert.equal(refusal(await call(client, 'workspace_delete', { path: 'c.txt' })), 'readonly grant profile cannot modify workspace');
    assert.equal(refusal(await call(client, 'workspace_move', { from: 'c.txt', to: 'd.txt' })), 'readonly grant profile cannot modify workspace');
    assert.equal(refusal(await call(client, 'workspace_stage', { path: 'c.txt', content: 'x' })), 'readonly grant profile cannot stage changes');
    assert.equal(refusal(await call(client, 'workspace_handoff', { objective: 'o', validation: 'v', next_action: 'n' })), 'write grant required');
    assert.equal(refusal(await call(client, 'workspace_backup', { path: join(ws.root, 'r.qlb') })), 'admin grant required');
    const save = failure(await call(client, 'memory_save', { project: 'p', key: 'k.md', description: 'd', content: 'c' }));
    assert.equal(save.error, 'unavailable');
    const resolve = failure(await call(client, 'workspace_resolve', { conflict_id: 'none', path: 'c.txt', content: 'x', operation_id: 'r' }));
    assert.match(resolve.message, /resolve grant required/);
    assert.equal(data(await call(client, 'workspace_read', { path: 'c.txt' })).content, 'one and two');
  } finally {
    await client.close();
  }
});

test('the memory profile writes only under memory/ and notes/', async () => {
  const client = await ws.client('memo', 'memory');
  try {
    for (const path of ['notes', 'memory', 'memory/team', 'notes/deep', 'notes/deep/er']) {
      const made = data(await call(client, 'workspace_mkdir', { path }));
      assert.equal(made.data.outcome.status, 'committed', path);
    }
    for (const path of ['src', 'memoryx/a', 'Memory/a', './memory/a']) {
      assert.equal(refusal(await call(client, 'workspace_mkdir', { path })),
        `memory grant profile only permits writes under memory/ or notes/ (blocked '${path}')`);
    }
    assert.equal(refusal(await call(client, 'workspace_move', { from: 'notes/deep', to: 'elsewhere' })),
      "memory grant profile only permits writes under memory/ or notes/ (blocked 'elsewhere')");
    assert.equal(refusal(await call(client, 'workspace_delete', { path: 'memory/AGENTS.md' })), 'instruct grant required');
    const saved = data(await call(client, 'memory_save', { project: 'team', key: 'style.md', description: 'style', content: 'tabs' }));
    assert.equal(saved.data.outcome.status, 'committed');
    // Staging is open to the profile, within its folders, checked as it stages.
    assert.equal(refusal(await call(client, 'workspace_stage', { path: 'src/x.txt', content: 'x' })),
      "memory grant profile only permits writes under memory/ or notes/ (blocked 'src/x.txt')");
    const staged = data(await call(client, 'workspace_stage', { path: 'notes/x.txt', content: 'x' }));
    assert.equal(data(await call(client, 'workspace_publish', { staged_id: staged.data })).data.outcome.status, 'committed');
    assert.equal(data(await call(client, 'workspace_handoff', { objective: 'o', validation: 'v', next_action: 'n' })).type, 'handoff');
  } finally {
    await client.close();
  }
});

test('every failure is an error result, and paths are checked as they are staged', async () => {
  const client = await ws.client('owner-agent', 'owner');
  try {
    // The daemon's refusals come through its client as its code and text.
    const missing = failure(await call(client, 'workspace_read', { path: 'no-such-file' }));
    assert.match(missing.message, /not_found: not found: no-such-file/);
    const unknown = failure(await call(client, 'workspace_publish', { staged_id: 'no-such-stage' }));
    assert.match(unknown.message, /not_found: not found: staged change set no-such-stage$/);
    const staged = data(await call(client, 'workspace_stage_review')).data.length;
    for (const path of ['../outside.txt', '/etc/passwd', '.git/config', 'a/../../b']) {
      const refused = failure(await call(client, 'workspace_stage', { path, content: 'x' }));
      assert.equal(refused.error, 'invalid_request', path);
    }
    assert.equal(data(await call(client, 'workspace_stage_review')).data.length, staged);
  } finally {
    await client.close();
  }
});

test('a backup goes only to a new file at an absolute path outside the workspace', async () => {
  const client = await ws.client('owner-agent', 'owner');
  try {
    const { tools } = await client.listTools();
    const schema = tools.find((t) => t.name === 'workspace_backup').inputSchema;
    assert.deepEqual(Object.keys(schema.properties), ['path']);
    assert.deepEqual(schema.required, ['path']);
    assert.equal(refusal(await call(client, 'workspace_backup', { path: 'relative.qlb' })), 'backup path must be absolute');
    for (const path of [join(ws.workspace, 'inside.qlb'), join(ws.workspace, 'sub', '..', 'blobs', 'x.qlb')]) {
      assert.equal(refusal(await call(client, 'workspace_backup', { path })), 'backup path must be outside the workspace directory');
      assert.ok(!existsSync(path));
    }
    const taken = join(ws.root, 'taken.qlb');
    writeFileSync(taken, 'mine');
    assert.equal(refusal(await call(client, 'workspace_backup', { path: taken })),
      'backup destination already exists; refusing to overwrite');
    assert.equal(readFileSync(taken, 'utf8'), 'mine');
  } finally {
    await client.close();
  }
});

test('the entry `agents connect` writes starts a working server', async () => {
  const connected = JSON.parse(ws.run(['agents', 'connect', 'cursor', '--profile', 'readonly', '--binary', binary]));
  assert.equal(connected.ok, true);
  assert.equal(connected.data.workspace_matches, true);
  const entry = JSON.parse(readFileSync(join(ws.home, '.cursor/mcp.json'), 'utf8')).mcpServers['olto-drive'];
  const { Client } = await sdk('client/index.js');
  const { StdioClientTransport } = await sdk('client/stdio.js');
  const client = new Client({ name: 'cursor-like', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: entry.command, args: entry.args, env: ws.env, stderr: 'pipe' }));
  try {
    assert.match(client.getInstructions(), /actor='cursor', grant='grant-profile:readonly'/);
    assert.equal(refusal(await call(client, 'workspace_mkdir', { path: 'x' })), 'readonly grant profile cannot modify workspace');
  } finally {
    await client.close();
  }
  assert.equal(JSON.parse(ws.run(['agents', 'disconnect', 'cursor'])).data.connected, false);
});

test('a revoked agent gets nothing back from any tool until its grant is set again', async () => {
  const first = await ws.client('ag2', 'agent');
  try {
    assert.equal(data(await call(first, 'workspace_status')).type, 'status');
  } finally {
    await first.close();
  }
  assert.equal(JSON.parse(ws.run(['grants', 'revoke', 'ag2'])).data.revoked, true);
  const head = () => JSON.parse(ws.run(['status'])).data.head_revision;
  const before = head();
  const bundle = join(ws.root, 'revoked.qlb');
  const args = {
    memory_recall: { query: 'releases' },
    memory_save: { project: 'p', key: 'k.md', description: 'd', content: 'c' },
    workspace_backup: { path: bundle },
    workspace_conflict_inspect: { conflict_id: 'none' },
    workspace_delete: { path: 'c.txt' },
    workspace_handoff: { objective: 'o', validation: 'v', next_action: 'n' },
    workspace_mkdir: { path: 'revoked' },
    workspace_move: { from: 'c.txt', to: 'moved.txt' },
    workspace_publish: { staged_id: 'none' },
    workspace_read: { path: 'c.txt' },
    workspace_resolve: { conflict_id: 'none', path: 'c.txt', content: 'x', operation_id: 'revoked-1' },
    workspace_stage: { path: 'revoked.txt', content: 'x' },
  };
  for (const profile of ['owner', 'agent', 'readonly']) {
    const client = await ws.client('ag2', profile);
    try {
      for (const name of ALL_TOOLS)
        assert.equal(refusal(await call(client, name, args[name] ?? {})), 'read grant required', `${profile}: ${name}`);
    } finally {
      await client.close();
    }
  }
  assert.equal(head(), before);
  assert.ok(!existsSync(bundle));

  JSON.parse(ws.run(['grants', 'set', 'ag2', '--profile', 'readonly']));
  const restored = await ws.client('ag2', 'owner');
  try {
    assert.equal(data(await call(restored, 'workspace_read', { path: 'c.txt' })).content, 'one and two');
  } finally {
    await restored.close();
  }
});
