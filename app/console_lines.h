// The controller's console lines, as printf formats: written by the control
// loop, the settings echo and the light script hook, and read back, to the
// byte, by halvory-mqtt. Each text is defined here once.
#pragma once

// Motion, with the light level in whole lux: at or above the threshold, below
// it (the light timer restarts), and a failed measurement.
constexpr char console_pir_format[] = "PIR (%d)\n";
constexpr char console_pir_dark_format[] = "PIR (%d-)\n";
constexpr char console_pir_unmeasured[] = "PIR (?)\n";

// Someone close, and the light, each with console_on or console_off.
constexpr char console_proximity_format[] = "PS %s\n";
constexpr char console_light_format[] = "LIGHT %s\n";
constexpr char console_on[] = "ON";
constexpr char console_off[] = "OFF";

// The settings echo, after each reading of the settings file.
constexpr char console_lux_threshold_format[] = "lux_threshold    = %d lux\n";
constexpr char console_delay_light_off_format[] = "delay_light_off  = %d sec\n";
constexpr char console_light_ctrl_cycle_format[] = "light_ctrl_cycle = %d sec\n";

// A light script run that did not end with status 0: its command line and the
// status that system gave.
constexpr char console_script_failure_format[] = "system(\"%s\") = %d\n";

// Commands through the command socket. A command that changes the light, the
// automation or the hold gives one line with its own words ("on", "off",
// "auto off", "auto on"); the hold that "off" starts ends with its own line
// once the room has been quiet for delay_light_off.
constexpr char console_command_format[] = "COMMAND %s\n";
constexpr char console_hold_over[] = "HOLD OFF\n";
// A client that was refused or dropped, one line per cause and second, with
// one of the causes below.
constexpr char console_command_refused_format[] = "COMMAND refused: %s\n";
constexpr char command_cause_not_allowed[] = "not allowed";
constexpr char command_cause_unknown[] = "unknown command";
constexpr char command_cause_too_long[] = "too long";
constexpr char command_cause_busy[] = "too many clients";
constexpr char command_cause_silent[] = "silent client";
// No command socket: its path and why; the loop runs on without one.
constexpr char console_command_socket_missing_format[] = "no command socket at %s: %s\n";
constexpr char command_socket_path_too_long[] = "path too long";
constexpr char command_socket_in_use[] = "in use by a running controller";

// The answer to "status", in lower case: the light, the automation and the
// hold, each with status_on or status_off.
constexpr char status_line_format[] = "light %s auto %s hold %s\n";
constexpr char status_on[] = "on";
constexpr char status_off[] = "off";
