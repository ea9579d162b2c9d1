// The page's side of the bridge to the core: calls (commands.ts) and events (events.ts).
export { insideApp, invoke } from "./commands";
export { listen, type IpcEvent } from "./events";
