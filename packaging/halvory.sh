#!/bin/sh
# Halvory light script: run with "on" or "off" at every change of the light
# and every light_ctrl_cycle seconds. The controller waits for it, and no
# sensor is read meanwhile, so it must end quickly. This one does nothing;
# examples in /usr/share/doc/halvory/examples.
exit 0
