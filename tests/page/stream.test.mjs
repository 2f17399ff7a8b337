// What the page says when its stream is refused: the page's own address
// asked again tells a token problem from a receiver that went away.
import assert from "node:assert/strict";
import { test } from "node:test";

import { refusalOf, tokenProblem } from "../../src/receiver/overlay/stream.js";

test("a 403 on the page's own address is the token; anything else is not", async () => {
  const answering = (status) => async () => ({ status });
  assert.equal(await refusalOf("http://10.0.0.5:16899/?token=x", answering(403)), "token");
  assert.equal(await refusalOf("http://10.0.0.5:16899/", answering(200)), "");
  assert.equal(await refusalOf("http://10.0.0.5:16899/", async () => { throw new TypeError("gone"); }), "");
});

test("the words say whether the page's address has a token", () => {
  assert.match(tokenProblem(true), /refused this page's token/);
  assert.match(tokenProblem(false), /lacks the \?token=/);
});
