// A loopback HTTP fake of an online service: answers by route and records every request
// (method, raw target, headers, body) for the scenario to check.
import http from "node:http";

/**
 * Starts a fake on 127.0.0.1 with an ephemeral port. `route(req, body)` answers
 * `{ status, json }` or `{ status, text, headers }`, or a promise of one (the answer is held until
 * it settles); unknown routes get 404.
 */
export async function startFake(route) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      const entry = { method: req.method, url: req.url, headers: req.headers, body };
      requests.push(entry);
      const send = (answer) => {
        const text = answer.json !== undefined ? JSON.stringify(answer.json) : (answer.text ?? "");
        res.writeHead(answer.status ?? 200, {
          "Content-Type": answer.json !== undefined ? "application/json; charset=utf-8" : "text/plain; charset=utf-8",
          ...answer.headers,
        });
        res.end(text);
      };
      const answer = route(entry) ?? { status: 404, text: "not found" };
      if (typeof answer.then === "function") {
        answer.then(
          (a) => send(a ?? { status: 404, text: "not found" }),
          (e) => send({ status: 500, text: String(e) }),
        );
      } else send(answer);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
