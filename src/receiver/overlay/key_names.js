// The keys' names as the stream gives them: the wire's (kept as its list
// is, one test compares them) and the page's own for keys the wire names
// UNDEFINED (state.js: AltGr, the ISO key, a character's key by keysym).
// No DOM.
export const WIRE_KEY_NAMES = [
  "ESCAPE", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16",
  "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "BACK_QUOTE", "1", "2", "3", "4", "5", "6", "7", "8", "9",
  "0", "MINUS", "EQUALS", "BACKSPACE", "TAB", "CAPS_LOCK", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K",
  "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "OPEN_BRACKET", "CLOSE_BRACKET",
  "BACK_SLASH", "SEMICOLON", "QUOTE", "ENTER", "COMMA", "PERIOD", "SLASH", "SPACE", "SECTION", "MISC",
  "PRINT_SCREEN", "SCROLL_LOCK", "PAUSE", "CANCEL", "HELP", "INSERT", "DELETE", "HOME", "END", "PAGE_UP",
  "PAGE_DOWN", "UP", "LEFT", "RIGHT", "DOWN", "NUM_LOCK", "KP_1", "KP_2", "KP_3", "KP_4", "KP_5", "KP_6", "KP_7",
  "KP_8", "KP_9", "KP_0", "KP_CLEAR", "KP_DIVIDE", "KP_MULTIPLY", "KP_SUBTRACT", "KP_EQUALS", "KP_ADD", "KP_ENTER",
  "KP_DECIMAL", "KP_SEPARATOR", "SHIFT_L", "SHIFT_R", "CONTROL_L", "CONTROL_R", "ALT_L", "ALT_R", "META_L", "META_R",
  "CONTEXT_MENU", "FUNCTION", "CHANGE_INPUT_SOURCE", "POWER", "SLEEP", "MEDIA_PLAY", "MEDIA_STOP", "MEDIA_PREVIOUS",
  "MEDIA_NEXT", "MEDIA_SELECT", "MEDIA_EJECT", "VOLUME_MUTE", "VOLUME_DOWN", "VOLUME_UP", "APP_1", "APP_2", "APP_3",
  "APP_4", "APP_BROWSER", "APP_CALCULATOR", "APP_MAIL", "BROWSER_SEARCH", "BROWSER_HOME", "BROWSER_BACK",
  "BROWSER_FORWARD", "BROWSER_STOP", "BROWSER_REFRESH", "BROWSER_FAVORITES", "KATAKANA_HIRAGANA", "KATAKANA",
  "HIRAGANA", "KANA", "JUNJA", "FINAL", "HANJA", "ACCEPT", "CONVERT", "NONCONVERT", "IME_ON", "IME_OFF",
  "MODE_CHANGE", "PROCESS", "ALPHANUMERIC", "UNDERSCORE", "YEN", "JP_COMMA",
];
const PAGE_KEY_NAMES = ["ALT_GR", "LESSER_GREATER"];
const KNOWN = new Set([...WIRE_KEY_NAMES, ...PAGE_KEY_NAMES]);

/** Whether the page can be told of a key of this name. */
export function isKeyName(name) {
  return KNOWN.has(name) || /^KEYSYM_[0-9A-F]{1,8}$/.test(name);
}
