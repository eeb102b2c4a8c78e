// A small client for WebKitGTK's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER), so a test
// can read the page's state while it drives the window with real pointer events.
import { connect } from 'node:net';
import { randomBytes } from 'node:crypto';

async function targetSocketPath(port) {
  const page = await (await fetch(`http://127.0.0.1:${port}/`)).text();
  const found = /'\/socket\/([^']+)'|(\/socket\/\d+\/\d+\/WebPage)/.exec(page);
  if (!found) throw new Error('no inspectable page yet');
  return found[2] ?? `/socket/${found[1]}`;
}

// A WebSocket client with just what the inspector needs: text frames, both length forms.
function openSocket(port, path) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    const key = randomBytes(16).toString('base64');
    let buffer = Buffer.alloc(0);
    let open = false;
    const listeners = [];
    const early = [];  // frames that came with the handshake, before anyone listened
    let fragments = [];
    socket.on('error', reject);
    socket.on('connect', () => {
      socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
        `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`);
    });
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      if (!open) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buffer.subarray(0, end).toString();
        if (!/^HTTP\/1\.1 101/.test(head)) return reject(new Error(`inspector refused: ${head.split('\r\n')[0]}`));
        buffer = buffer.subarray(end + 4);
        open = true;
        resolve({
          send(text) {
            const payload = Buffer.from(text);
            const mask = randomBytes(4);
            let header;
            if (payload.length < 126) header = Buffer.from([0x81, 0x80 | payload.length]);
            else if (payload.length < 65536) {
              header = Buffer.from([0x81, 0x80 | 126, 0, 0]);
              header.writeUInt16BE(payload.length, 2);
            } else {
              header = Buffer.alloc(10);
              header[0] = 0x81; header[1] = 0x80 | 127;
              header.writeBigUInt64BE(BigInt(payload.length), 2);
            }
            for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i % 4];
            socket.write(Buffer.concat([header, mask, payload]));
          },
          onMessage(listener) { listeners.push(listener); for (const text of early.splice(0)) listener(text); },
          close() { socket.destroy(); },
        });
      }
      for (;;) {
        if (buffer.length < 2) return;
        const fin = (buffer[0] & 0x80) !== 0;
        const opcode = buffer[0] & 0x0f;
        let length = buffer[1] & 0x7f;
        let offset = 2;
        if (length === 126) { if (buffer.length < 4) return; length = buffer.readUInt16BE(2); offset = 4; }
        else if (length === 127) { if (buffer.length < 10) return; length = Number(buffer.readBigUInt64BE(2)); offset = 10; }
        if (buffer.length < offset + length) return;
        const payload = buffer.subarray(offset, offset + length);
        buffer = buffer.subarray(offset + length);
        if (opcode === 0x8) { socket.destroy(); return; }
        if (opcode === 0x1 || opcode === 0x0) {
          fragments.push(payload);
          if (fin) {
            const text = Buffer.concat(fragments).toString();
            fragments = [];
            if (listeners.length === 0) early.push(text);
            for (const listener of listeners) listener(text);
          }
        }
      }
    });
  });
}

// Connects to the program's page; evaluate(expression) answers the expression's value.
export async function inspect(port, { timeoutMs = 40000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let path;
  for (;;) {
    try { path = await targetSocketPath(port); break; } catch (error) {
      if (Date.now() > deadline) throw new Error(`the page never became inspectable: ${error.message}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  const socket = await openSocket(port, path);
  let target;
  let nextId = 1;
  const waiting = new Map();
  let targetReady;
  const targetKnown = new Promise((r) => { targetReady = r; });
  socket.onMessage((text) => {
    const message = JSON.parse(text);
    if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
      target = message.params.targetInfo.targetId;
      targetReady();
    } else if (message.method === 'Target.dispatchMessageFromTarget') {
      const inner = JSON.parse(message.params.message);
      const done = waiting.get(inner.id);
      if (done) { waiting.delete(inner.id); done(inner); }
    }
  });
  const gaveUp = new Promise((_, reject) => setTimeout(() => reject(new Error('the inspector named no page')), Math.max(1000, deadline - Date.now())).unref());
  await Promise.race([targetKnown, gaveUp]);
  const evaluate = (expression) => new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, (answer) => {
      if (answer.error) return reject(new Error(answer.error.message));
      const result = answer.result;
      if (result.wasThrown) return reject(new Error(result.result.description ?? 'the expression threw'));
      resolve(result.result.value === undefined ? undefined : JSON.parse(result.result.value));
    });
    const message = { id, method: 'Runtime.evaluate', params: { expression: `JSON.stringify((() => (${expression}))())`, returnByValue: true } };
    socket.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: target, message: JSON.stringify(message) } }));
  });
  return { evaluate, close: () => socket.close() };
}
