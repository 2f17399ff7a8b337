# Test sources that the Linux and the Windows test trees both build.
set(CV_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CV_SRC_DIR ${PROJECT_SOURCE_DIR}/src)

# Unit tests that hold on every system.
set(CV_PORTABLE_UNIT_TESTS
  ${CV_TESTS_DIR}/unit/option_parser_test.cpp
  ${CV_TESTS_DIR}/unit/event_queue_test.cpp
  ${CV_TESTS_DIR}/unit/byte_buffer_test.cpp
  ${CV_TESTS_DIR}/unit/event_batch_test.cpp
  ${CV_TESTS_DIR}/unit/event_batch_reader_test.cpp
  ${CV_TESTS_DIR}/unit/input_record_test.cpp
  ${CV_TESTS_DIR}/unit/ws_address_test.cpp
  ${CV_TESTS_DIR}/unit/ws_handshake_test.cpp
  ${CV_TESTS_DIR}/unit/connect_report_test.cpp
  ${CV_TESTS_DIR}/unit/utf8_cut_test.cpp
  ${CV_TESTS_DIR}/unit/gamepad_record_test.cpp
  ${CV_TESTS_DIR}/unit/net_log_test.cpp
  ${CV_TESTS_DIR}/unit/input_state_test.cpp
  ${CV_TESTS_DIR}/unit/send_backlog_test.cpp
  ${CV_TESTS_DIR}/unit/sleep_test.cpp
  ${CV_TESTS_DIR}/unit/wire_test.cpp
  ${CV_TESTS_DIR}/unit/text_escape_test.cpp
  ${CV_TESTS_DIR}/unit/origin_policy_test.cpp
  ${CV_TESTS_DIR}/unit/flow_control_test.cpp
  ${CV_TESTS_DIR}/unit/json_writer_test.cpp
  ${CV_TESTS_DIR}/unit/access_token_test.cpp
  ${CV_TESTS_DIR}/unit/held_state_test.cpp
  ${CV_TESTS_DIR}/unit/recording_format_test.cpp
  ${CV_TESTS_DIR}/unit/routes_test.cpp
  ${CV_TESTS_DIR}/unit/certificate_test.cpp)

# The hook with the library replaced at its link seam: the capture layer's
# hook sources without libuiohook, over the layers below it (CV_HOOK_SEAM_LAYERS).
set(CV_HOOK_SEAM_SOURCES
  ${CV_TESTS_DIR}/integration/input_hook_seam_test.cpp
  ${CV_TESTS_DIR}/support/fake_uiohook.cpp
  ${CV_SRC_DIR}/capture/input_hook.cpp
  ${CV_CAPTURE_SOURCE_FILES}
  ${CV_SRC_DIR}/capture/hook_watch_${CV_FAMILY}.cpp
  ${CV_SRC_DIR}/capture/display_loss_${CV_PLATFORM}.cpp
  ${CV_SRC_DIR}/capture/input_record.cpp
  ${CV_SRC_DIR}/capture/key_codes.cpp
  ${CV_SRC_DIR}/capture/event_queues.cpp)
set(CV_HOOK_SEAM_LAYERS cv_base cv_settings cv_wire)
