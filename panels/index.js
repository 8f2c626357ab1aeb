// A panel for the Brindlewave hub: each command is one WebSocket text
// message, each answer, watch line or connection line one message back.
"use strict";

const log = document.getElementById("log");
const state = document.getElementById("state");
let socket = null;

function addLog(text) {
  const item = document.createElement("li");
  item.textContent = text;
  log.prepend(item);
  while (log.children.length > 200) log.lastChild.remove();
}

function connect() {
  // The page's own host: the hub that served it.
  socket = new WebSocket("ws://" + location.host + "/session");
  socket.onopen = () => { state.textContent = "connected"; };
  socket.onmessage = (event) => { addLog("< " + event.data); };
  socket.onclose = (event) => {
    state.textContent = "closed (" + event.code + "), retrying";
    setTimeout(connect, 2000);
  };
}

function send(line) {
  if (!socket || socket.readyState !== WebSocket.OPEN) {
    addLog("not connected: " + line);
    return;
  }
  socket.send(line);
  addLog("> " + line);
}

// Each row: its command word, then its fields' values.
for (const row of document.querySelectorAll("tr[data-command]")) {
  row.querySelector("button").addEventListener("click", () => {
    const values = Array.from(row.querySelectorAll("input"), (input) => input.value.trim());
    send([row.dataset.command, ...values].join(" "));
  });
}

function field(id) { return document.getElementById(id).value.trim(); }

document.getElementById("send-message").addEventListener("click", () => send("Message " + field("message")));
document.getElementById("sim-running").addEventListener("click", () => send("SimRunning"));
document.getElementById("send-event").addEventListener("click", () => send("Event " + field("event")));
document.getElementById("send-watch").addEventListener("click", () => send("Watch " + field("watch")));

connect();
