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
