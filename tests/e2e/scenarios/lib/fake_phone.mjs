// A loopback fake of the companion phone app, speaking what the desktop's Wi-Fi client expects:
// it announces its device record by UDP datagrams to the desktop's discovery port on 127.0.0.1,
// and serves GET /manifest, GET /batch-hash, POST /upload/{path} (stored in memory) and
// GET /download/{path} on an ephemeral port of 127.0.0.1. The path is one percent-encoded segment.
import dgram from "node:dgram";
import http from "node:http";
import net from "node:net";

/** A port of 127.0.0.1 that was free a moment ago ("tcp" or "udp"). */
export async function freePort(kind = "tcp") {
  if (kind === "udp") {
    const socket = dgram.createSocket("udp4");
    await new Promise((resolve) => socket.bind(0, "127.0.0.1", resolve));
    const { port } = socket.address();
    await new Promise((resolve) => socket.close(resolve));
    return port;
  }
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/**
 * Starts the fake phone. `files` maps a phone path to its content (a Buffer); `hashes` maps a
 * phone path to the hash the phone reports for it (the phone's path itself when absent).
 * `download(relPath, res, body)` may take over an answer (return true): hold it or break it off.
 */
export async function startFakePhone({ id, name, discoveryPort, files, hashes = {}, download = () => false }) {
  const uploads = new Map();
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      requests.push(`${req.method} ${req.url}`);
      const json = (value) => {
        res.writeHead(200, { "Content-Type": "application/json; charset=utf-8" });
        res.end(JSON.stringify(value));
      };
      if (req.method === "GET" && req.url === "/manifest") {
        return json({
          device: device(),
          rootName: "Music",
          generatedAt: Date.now(),
          files: [...files].map(([relPath, body]) => ({
            relPath,
            absPath: "/storage/emulated/0/" + relPath,
            size: body.length,
            lastModified: 1_700_000_000_000,
            kind: relPath.endsWith(".lrc") ? "lyric" : "audio",
            title: null,
            artist: null,
            album: null,
            duration: null,
            format: null,
          })),
        });
      }
      if (req.method === "GET" && req.url === "/batch-hash") {
        return json([...files.keys()].map((relPath) => ({ relPath, hash: hashes[relPath] ?? relPath })));
      }
      const upload = /^\/upload\/([^/]+)$/.exec(req.url);
      if (req.method === "POST" && upload) {
        uploads.set(decodeURIComponent(upload[1]), Buffer.concat(chunks));
        res.writeHead(200, { "Content-Type": "application/json" });
        return res.end('{"ok":true}');
      }
      const wanted = /^\/download\/([^/]+)$/.exec(req.url);
      if (req.method === "GET" && wanted) {
        const relPath = decodeURIComponent(wanted[1]);
        const body = files.get(relPath);
        if (!body) {
          res.writeHead(404);
          return res.end();
        }
        if (download(relPath, res, body)) return;
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
        return res.end(body);
      }
      res.writeHead(404);
      res.end();
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = server.address().port;
  function device() {
    return {
      id,
      name,
      ip: "127.0.0.1",
      port,
      deviceType: "android",
      lastSeen: Date.now(),
      syncCapabilities: ["push", "pull"],
    };
  }

  const socket = dgram.createSocket("udp4");
  socket.on("error", () => {}); // nothing listens before the host starts
  await new Promise((resolve) => socket.bind(0, "127.0.0.1", resolve));
  const announce = () => socket.send(JSON.stringify(device()), discoveryPort, "127.0.0.1");
  announce();
  const timer = setInterval(announce, 500);

  return {
    port,
    uploads,
    requests,
    async close() {
      clearInterval(timer);
      await new Promise((resolve) => socket.close(resolve));
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
