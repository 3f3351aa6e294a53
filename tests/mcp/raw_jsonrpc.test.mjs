// What the SDK never sends, line by line: every protocol revision, an unknown
// one, malformed JSON, requests before initialize, an oversized line, a
// cancellation, and the ways a session ends.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

import { McpWorkspace, binary, initialize } from './mcp_workspace.mjs';

let ws;
before(() => { ws = new McpWorkspace(); });
after(() => ws.close());

test('each known protocol revision is answered with itself, an unknown one with the newest', async () => {
  const cases = [
    ['2024-11-05', '2024-11-05'], ['2025-03-26', '2025-03-26'], ['2025-06-18', '2025-06-18'],
    ['2025-11-25', '2025-11-25'], ['2026-07-28', '2026-07-28'], ['1999-01-01', '2026-07-28'],
  ];
  for (const [asked, answered] of cases) {
    const server = ws.raw();
    server.send(initialize(asked));
    const reply = await server.answer('init');
    assert.equal(reply.result.protocolVersion, answered, asked);
    assert.deepEqual(reply.result.capabilities, { tools: {} });
    assert.equal(await server.close(), 0);
  }
});

test('refusals keep the session alive', async () => {
  const server = ws.raw();
  server.send({ jsonrpc: '2.0', id: 1, method: 'tools/list' });
  assert.equal((await server.answer(1)).error.code, -32600);
  server.send({ jsonrpc: '2.0', id: 2, method: 'ping' });
  assert.deepEqual((await server.answer(2)).result, {});
  server.send(initialize());
  await server.answer('init');
  server.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
  server.send('{"jsonrpc": "2.0", "id": 3, "method": ');
  server.send({ jsonrpc: '2.0', id: 4, method: 'resources/list' });
  server.send({ jsonrpc: '2.0', id: 5, method: 'tools/call', params: { name: 'no_such_tool', arguments: {} } });
  server.send({ jsonrpc: '2.0', id: 6, method: 'tools/call', params: { name: 'workspace_read', arguments: { path: 'a', limit: -1 } } });
  server.send({ jsonrpc: '2.0', id: 7, method: 'tools/call', params: { name: 'memory_save', arguments: { project: 'p', key: 'k.md' } } });
  server.send('x'.repeat(10 * 1024 * 1024));
  server.send({ jsonrpc: '2.0', id: 8, method: 'tools/list' });
  assert.equal((await server.answer(4)).error.code, -32601);
  assert.deepEqual((await server.answer(5)).error, { code: -32602, message: 'tool not found' });
  assert.equal((await server.answer(6)).error.code, -32602);
  assert.deepEqual((await server.answer(7)).error,
    { code: -32602, message: 'failed to deserialize parameters: missing field `description`' });
  assert.equal((await server.answer(8)).result.tools.length, 21);
  const parseErrors = server.lines.filter((m) => m.id === null && m.error?.code === -32700);
  assert.equal(parseErrors.length, 2, 'the malformed line and the 10 MiB line');
  assert.equal(await server.close(), 0);
});

test('a cancelled call is never answered and the session goes on', async () => {
  const server = ws.raw();
  server.send(initialize());
  await server.answer('init');
  server.send({ jsonrpc: '2.0', id: 'slow', method: 'tools/call', params: { name: 'workspace_history' } });
  server.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'slow', reason: 'test' } });
  server.send({ jsonrpc: '2.0', id: 'after', method: 'ping' });
  await server.answer('after');
  assert.equal(await server.close(), 0);
  // The call either finished before the cancellation arrived or was dropped; never an error.
  const answers = server.lines.filter((m) => m.id === 'slow');
  assert.ok(answers.length <= 1);
  for (const answer of answers) assert.ok(answer.result);
});

test('input that ends before initialize, and an unknown profile, end with status 1', () => {
  const early = spawnSync(binary, ws.serverArgs('a', 'agent'), { env: ws.env, input: '' });
  assert.equal(early.status, 1);
  assert.equal(early.stdout.length, 0);
  const unknown = spawnSync(binary, ws.serverArgs('a', 'admin'), { env: ws.env, input: JSON.stringify(initialize()) + '\n' });
  assert.equal(unknown.status, 1);
  assert.equal(unknown.stdout.length, 0);
  assert.match(unknown.stderr.toString(),
    /invalid request: unknown grant profile 'admin' \(expected readonly, memory, agent, stage-only, or owner\)/);
});

test('hosted_status reads the hosted drive settings of the workspace', async () => {
  const { writeFileSync, rmSync } = await import('node:fs');
  const settings = `${ws.workspace}/hosted-drive.json`;
  const call = { jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'hosted_status' } };
  const status = async () => {
    const server = ws.raw();
    server.send(initialize());
    await server.answer('init');
    server.send(call);
    const answer = JSON.parse((await server.answer(1)).result.content[0].text);
    await server.close();
    return answer;
  };
  assert.deepEqual(await status(), { configured: false, connected: false, pending_offline_commits: 0 });
  writeFileSync(settings, JSON.stringify({ drive_id: 'drive-1', device_id: 'dev-1', edge_url: 'https://edge.example.invalid/' }));
  try {
    const configured = await status();
    assert.equal(configured.configured, true);
    assert.equal(configured.drive_id, 'drive-1');
    assert.equal(configured.ws_url, 'wss://edge.example.invalid/v1/drives/drive-1/ws');
    assert.equal(configured.remote_revision, 0);
    assert.equal(configured.last_sync_at, null);
    writeFileSync(`${ws.workspace}/hosted-sync-state.json`, JSON.stringify({
      last_pushed_local_revision: 4, last_synced_remote_revision: 9, last_sync_at: '2026-12-16T10:00:00Z', last_error: null, drive_id: 'drive-1',
    }));
    const synced = await status();
    assert.equal(synced.remote_revision, 9);
    assert.equal(synced.last_pushed_local_revision, 4);
    assert.equal(synced.last_sync_at, '2026-12-16T10:00:00Z');
  } finally {
    rmSync(settings);
    rmSync(`${ws.workspace}/hosted-sync-state.json`, { force: true });
  }
});

test('a box manifest limits the catalogue', async () => {
  const { writeFileSync, rmSync } = await import('node:fs');
  const manifest = `${ws.workspace}/box-manifest.json`;
  writeFileSync(manifest, JSON.stringify({
    template_id: 'memory-hub', template_name: 'Memory Hub', grant_profile: 'agent',
    mcp_tools: ['workspace_status', 'memory_save', 'nope'], cli_tools: [], starter_files_seeded: false,
  }));
  try {
    const server = ws.raw();
    server.send(initialize());
    const init = await server.answer('init');
    assert.match(init.result.instructions, / Box template='memory-hub' \(3\/21 MCP tools enabled\)\./);
    server.send({ jsonrpc: '2.0', id: 1, method: 'tools/list' });
    assert.deepEqual((await server.answer(1)).result.tools.map((t) => t.name), ['memory_save', 'workspace_status']);
    server.send({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'workspace_read', arguments: { path: 'a' } } });
    const refused = (await server.answer(2)).result;
    assert.equal(refused.isError, true);
    assert.equal(refused.content[0].text,
      "Tool 'workspace_read' is not installed on this box (template 'memory-hub'). Run 'olto-drive boxes tools <box> --add-mcp workspace_read' to enable it.");
    assert.equal(await server.close(), 0);
  } finally {
    rmSync(manifest);
  }
});

test('a box manifest that does not read counts as none', async () => {
  const { writeFileSync, rmSync } = await import('node:fs');
  const manifest = `${ws.workspace}/box-manifest.json`;
  writeFileSync(manifest, JSON.stringify({ template_id: 'memory-hub', mcp_tools: ['workspace_status'] }));
  try {
    const server = ws.raw();
    server.send(initialize());
    await server.answer('init');
    server.send({ jsonrpc: '2.0', id: 1, method: 'tools/list' });
    assert.equal((await server.answer(1)).result.tools.length, 21);
    assert.equal(await server.close(), 0);
  } finally {
    rmSync(manifest);
  }
});
