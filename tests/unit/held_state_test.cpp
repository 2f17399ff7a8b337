// What the receiver keeps of each capture connection for pages that come
// later, from batches as they are read off the wire.
#include "receiver/pages/held_state.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "wire/batch.h"
#include "wire/records.h"

namespace {

// Records that outlive the batch that points at them.
struct batch_maker {
  std::deque<input_record> inputs;
  std::deque<gamepad_record> pads;
  batch_contents contents;

  explicit batch_maker(std::string_view name) { contents.name = name; }
  batch_maker &input(uint16_t type, uint16_t code, uint32_t mask = 0, uint64_t time_ms = 0) {
    input_record &r = inputs.emplace_back();
    write_field(r, input_field::time, time_ms);
    write_field(r, input_field::type, type);
    write_field(r, input_field::keycode, code);
    write_field(r, input_field::mask, mask);
    contents.entries.push_back({batch_tag_input, r.bytes, {}});
    return *this;
  }
  batch_maker &pad(uint32_t type, uint32_t which, uint8_t button_or_axis = 0, int16_t value = 0,
                   std::string_view descriptor = {}) {
    gamepad_record &r = pads.emplace_back();
    write_field(r, gamepad_field::type, type);
    write_field(r, gamepad_field::which, which);
    write_field(r, gamepad_field::button, button_or_axis);
    write_field(r, gamepad_field::value, value);
    contents.entries.push_back({batch_tag_gamepad, r.bytes, descriptor});
    return *this;
  }
};

constexpr uint16_t key_a = 0x30, key_shift = 0x90;  // the wire's codes of A and the left Shift

TEST(HeldState, AConnectionIsIntroducedByItsFirstBatchAndByANewName) {
  held_state held;
  EXPECT_TRUE(held.introduce(7, "desk", 10));
  EXPECT_FALSE(held.introduce(7, "desk", 20));
  EXPECT_TRUE(held.introduce(7, "couch", 30)) << "a new name: the pages are told anew";
  EXPECT_TRUE(held.introduce(8, "couch", 40)) << "another connection of the same name";
  EXPECT_EQ(held.hello(9, 0), "") << "nothing came from it";
}

TEST(HeldState, TheHelloSaysWhatIsHeldAndNothingLetGo) {
  held_state held;
  batch_maker batch("desk");
  batch.input(input_key_pressed, key_a)
      .input(input_key_pressed, key_shift)
      .input(input_key_released, key_shift)
      .input(input_mouse_pressed, 1)
      .input(input_mouse_pressed, 3)
      .input(input_mouse_released, 1, 0x0100)
      .pad(gamepad_event_button_down, 4)  // before its pad came: not kept
      .pad(gamepad_event_added, 4, 0, 0, "Pad - PS5 Controller")
      .pad(gamepad_event_button_down, 4, 2)
      .pad(gamepad_event_button_down, 4, 5)
      .pad(gamepad_event_button_up, 4, 2)
      .pad(gamepad_event_axis, 4, 1, -32768)
      .pad(gamepad_event_axis, 4, 3, 12)
      .pad(gamepad_event_axis, 4, 3, 0)
      .pad(gamepad_event_added, 5, 0, 0, "Gone")
      .pad(gamepad_event_removed, 5);
  held.introduce(7, "desk", 10);
  ASSERT_EQ(held.take(7, batch.contents, 32, 32), nullptr);
  EXPECT_EQ(
      held.hello(7, 99),
      "{\"client\":\"desk\",\"connection\":7,\"event\":\"hello\",\"pads\":[{\"id\":4,\"descriptor\":"
      "\"Pad - PS5 Controller\",\"buttons\":[5],\"axes\":{\"1\":-32768}}],\"keys\":[\"A\"],\"buttons\":[3],"
      "\"mask\":256,\"used\":[\"keyboard\",\"mouse\"],\"totals\":{\"presses\":2,\"clicks\":2,\"max_kps\":2,\"keys\":{\"A\":1,\"SHIFT_L\":1}},"
      "\"received_us\":99}");
}

TEST(HeldState, TotalsOutliveTheConnectionCountNoRepeatAndKeepTheMostInASecond) {
  held_state held;
  batch_maker burst("desk"), repeat("desk"), later("desk");
  for (int i = 0; i < 5; ++i) burst.input(input_key_pressed, key_a).input(input_key_released, key_a);
  for (int i = 0; i < 3; ++i) repeat.input(input_key_pressed, key_a, 0, 2000 + 30 * i);  // two seconds on
  later.input(input_mouse_pressed, 1).input(input_mouse_released, 1);
  held.introduce(1, "desk", 0);
  held.take(1, burst.contents, 8, 8, 1000000);
  held.take(1, repeat.contents, 8, 8, 3000000);  // held down: one press, its repeats not
  std::string name;
  held.forget(1, name);
  held.introduce(2, "desk", 4000000);  // the client back, on a new connection
  held.take(2, later.contents, 8, 8, 4000000);
  const std::string hello = held.hello(2, 0);
  EXPECT_NE(hello.find("\"totals\":{\"presses\":6,\"clicks\":1,\"max_kps\":5,\"keys\":{\"A\":6}}"),
            std::string::npos)
      << hello;
  held.reset_totals();
  EXPECT_EQ(held.hello(2, 0).find("totals"), std::string::npos);
}

// Past the names whose totals are kept, a further name is not counted while
// every counted name has a connection; once one of them closes, its totals
// go and the next batch of the further name is counted.
TEST(HeldState, PastTheNamesItCountsANewNameIsCountedOnceACountedOneLeaves) {
  held_state held;
  batch_maker press("");
  press.input(input_key_pressed, key_a).input(input_key_released, key_a);
  const auto name = [](size_t i) { return "p" + std::to_string(i); };
  for (size_t i = 0; i <= totals_names_max; ++i) {
    held.introduce(i + 1, name(i), 0);
    held.take(i + 1, press.contents, 8, 8, 1000000);
  }
  const unsigned long further = totals_names_max + 1;
  EXPECT_EQ(held.hello(further, 0).find("totals"), std::string::npos)
      << "no room: every counted name is there";
  for (int i = 0; i < 3; ++i) held.take(further, press.contents, 8, 8, 2000000);
  EXPECT_EQ(held.hello(further, 0).find("totals"), std::string::npos);
  std::string gone;
  held.forget(1, gone);  // p0 leaves: its totals may go
  held.take(further, press.contents, 8, 8, 3000000);
  EXPECT_NE(held.hello(further, 0).find("\"totals\":{\"presses\":1,"), std::string::npos)
      << held.hello(further, 0);
  held.introduce(1, name(0), 4000000);  // p0 back: counted from nothing
  held.take(1, press.contents, 8, 8, 4000000);
  EXPECT_EQ(held.hello(1, 0).find("totals"), std::string::npos)
      << "no room again: p0 is past the names counted";
}

// The most keys a second by the records' own times, however they were
// batched: 30 presses 40 ms apart in one batch are 25 a second, not 30;
// after the client's clock went back an hour, 60 presses 50 ms apart are
// 20 a second, not 60 at one instant.
TEST(HeldState, TheMostInASecondIsByTheRecordsTimesEvenAfterTheClockWentBack) {
  held_state held;
  batch_maker burst("desk"), after("desk");
  for (uint64_t i = 0; i < 30; ++i)
    burst.input(input_key_pressed, key_a, 0, 3600000 + 40 * i)
        .input(input_key_released, key_a, 0, 3600010 + 40 * i);
  for (uint64_t i = 0; i < 60; ++i)
    after.input(input_key_pressed, key_a, 0, 1000 + 50 * i)
        .input(input_key_released, key_a, 0, 1010 + 50 * i);
  held.introduce(1, "desk", 0);
  held.take(1, burst.contents, 8, 8, 5000000);
  EXPECT_NE(held.hello(1, 0).find("\"max_kps\":25,"), std::string::npos) << held.hello(1, 0);
  held.take(1, after.contents, 8, 8, 10000000);
  EXPECT_NE(held.hello(1, 0).find("\"presses\":90,\"clicks\":0,\"max_kps\":25,"), std::string::npos)
      << held.hello(1, 0);
}

TEST(HeldState, MoreThanItMayHoldIsRefused) {
  held_state held;
  batch_maker buttons("desk"), pads("desk");
  for (uint16_t b = 1; b <= 3; ++b) buttons.input(input_mouse_pressed, b);
  for (uint32_t p = 1; p <= 3; ++p) pads.pad(gamepad_event_added, p, 0, 0, "Pad");
  held.introduce(1, "desk", 0);
  EXPECT_EQ(held.take(1, buttons.contents, 8, 2),
            std::string("it holds more mouse buttons than a mouse has"));
  held.introduce(2, "desk", 0);
  EXPECT_EQ(held.take(2, pads.contents, 2, 8),
            std::string("it announced more gamepads than a client may have"));
  held.introduce(3, "desk", 0);
  EXPECT_EQ(held.take(3, pads.contents, 3, 3), nullptr) << "up to the limit is fine";
}

TEST(HeldState, GreetedInTheOrderTheySpokeAndForgottenWhenClosed) {
  held_state held;
  held.introduce(1, "first", 30);
  held.introduce(2, "second", 10);
  held.introduce(3, "third", 20);
  std::vector<unsigned long> order;
  for (const auto &[id, client] : held.greeted()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<unsigned long>{2, 3, 1})) << "the one that spoke last, last";
  std::string name;
  EXPECT_TRUE(held.forget(2, name));
  EXPECT_EQ(name, "second");
  EXPECT_FALSE(held.forget(2, name)) << "once";
  EXPECT_EQ(held.greeted().size(), 2u);
}

}  // namespace

// The last minutes of presses, a quarter of a second a step, in the hello
// of a page that asks for them: a page reloaded draws its graph and its
// actions a minute from them.
TEST(HeldState, TheHelloGivesThePressesOfTheLastMinutesAStepAQuarterSecond) {
  held_state held;
  batch_maker first("desk"), later("desk");
  // Three presses in the first quarter of a second, a click half a second on.
  first.input(input_key_pressed, key_a, 0, 10).input(input_key_released, key_a, 0, 20);
  first.input(input_key_pressed, key_a, 0, 30).input(input_key_released, key_a, 0, 40);
  first.input(input_key_pressed, key_shift, 0, 50).input(input_mouse_pressed, 1, 0, 560);
  later.input(input_key_pressed, key_a, 0, 700000);  // ten minutes and more on
  held.introduce(1, "desk", 0);
  held.take(1, first.contents, 8, 8, 600000);
  // The presses placed at 50 to 90 ms and the click at 600 ms (the newest
  // record's lag is 40 ms): the windows at the steps' starts hold the
  // presses until 1 s, not at 1.25 s; the last second, the click alone.
  EXPECT_NE(held.hello(1, 1250000, press_history::steps)
                .find("\"history\":{\"step_ms\":250,\"kps\":[3,3,3,3,3,0],\"actions\":[3,0,1,0,0,0],"
                      "\"recent_keys_us\":[],\"recent_clicks_us\":[650000]}"),
            std::string::npos)
      << held.hello(1, 1250000, press_history::steps);
  EXPECT_NE(
      held.hello(1, 1250000, 4).find("\"history\":{\"step_ms\":250,\"kps\":[3,3,3,0],\"actions\":[1,0,0,0],"),
      std::string::npos)
      << "the last four steps: " << held.hello(1, 1250000, 4);
  EXPECT_EQ(held.hello(1, 1250000, 2).find("history"), std::string::npos) << "the last two hold no press";
  EXPECT_EQ(held.hello(1, 1250000).find("history"), std::string::npos) << "none asked for";
  held.take(1, later.contents, 8, 8, 700000000);
  const std::string after = held.hello(1, 700000000, press_history::steps);
  EXPECT_NE(after.find("\"history\":{\"step_ms\":250,\"kps\":[1],\"actions\":[1],\"recent_keys_us\":[0],"
                       "\"recent_clicks_us\":[]}"),
            std::string::npos)
      << "what is older than ten minutes goes: " << after;
}
