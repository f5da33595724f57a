#!/bin/sh
# The test VM's light script: it notes each run's argument for the checks.
echo "$1" >>/run/script.log
