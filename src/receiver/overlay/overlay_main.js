// The overlay page in the browser: its document, its address, the receiver's stream.
import { start } from "./overlay.js";
import { openStream } from "./stream.js";

start({ location, document, connect: openStream });
