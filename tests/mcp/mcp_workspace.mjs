// A private HOME and a real workspace for the MCP tests: the built program
// initialised there, the local owner logged in, and the workspace's daemon
// stopped and the root removed at the end.

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const binary = process.env.OLTO_DRIVE_BINARY;
const peers = process.env.OLTO_NPM_PEERS;
export const sdk = (module) => import(join(peers, 'node_modules/@modelcontextprotocol/sdk/dist/esm', module));

export class McpWorkspace {
  constructor() {
    this.root = mkdtempSync('/tmp/mcp-');
    this.home = join(this.root, 'home');
    this.workspace = join(this.root, 'ws');
    mkdirSync(this.home);
    this.env = { PATH: process.env.PATH, HOME: this.home, OLTO_DRIVE_AUTH_FILE: '1' };
    this.run(['init']);
    this.run(['auth', 'login', '--passphrase-stdin'], 'mcp test passphrase\n');
  }

  run(words, input = '') {
    return execFileSync(binary, ['--workspace', this.workspace, ...words], { env: this.env, input, encoding: 'utf8' });
  }

  serverArgs(agent, profile) {
    return ['--workspace', this.workspace, 'mcp', '--agent', agent, '--grant-profile', profile];
  }

  // An SDK client connected to `olto-drive mcp` for the agent and profile.
  async client(agent, profile) {
    const { Client } = await sdk('client/index.js');
    const { StdioClientTransport } = await sdk('client/stdio.js');
    const transport = new StdioClientTransport({ command: binary, args: this.serverArgs(agent, profile), env: this.env, stderr: 'pipe' });
    const client = new Client({ name: 'olto-drive-test', version: '1.0.0' });
    await client.connect(transport);
    return client;
  }

  // The server spoken to line by line, for what the SDK never sends.
  raw(agent = 'raw-agent', profile = 'agent') {
    const child = spawn(binary, this.serverArgs(agent, profile), { env: this.env, stdio: ['pipe', 'pipe', 'pipe'] });
    const lines = [];
    const waiters = [];
    createInterface({ input: child.stdout }).on('line', (line) => {
      const message = JSON.parse(line);
      lines.push(message);
      for (const waiter of waiters.splice(0)) waiter();
    });
    const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    return {
      child,
      lines,
      exited,
      stderr: () => stderr,
      send(message) { child.stdin.write((typeof message === 'string' ? message : JSON.stringify(message)) + '\n'); },
      // The answer to request `id`, waiting for it.
      async answer(id) {
        for (;;) {
          const found = lines.find((m) => JSON.stringify(m.id) === JSON.stringify(id));
          if (found) return found;
          await new Promise((resolve) => waiters.push(resolve));
        }
      },
      close() { child.stdin.end(); return exited; },
    };
  }

  close() {
    try { this.run(['shutdown']); } catch { /* no daemon */ }
    rmSync(this.root, { recursive: true, force: true });
  }
}

export const initialize = (version = '2025-06-18') => ({
  jsonrpc: '2.0', id: 'init', method: 'initialize',
  params: { protocolVersion: version, capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
});

// The rendered JSON of a successful tool result.
export function data(result) {
  if (result.isError) throw new Error(`tool refused: ${result.content[0].text}`);
  return JSON.parse(result.content[0].text);
}
