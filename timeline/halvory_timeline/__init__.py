"""halvory-timeline: the room's day as one picture, and a replay of a real day
with other settings on the simulated board.

controller  what the controller writes, and when in its cycle
day         the events of a stretch of time (Day)
reading     the journal (short-iso-precise and json) and the simulated board's trace
drawing     the picture
replay      a real day as a scenario for the simulated board, and its run
command     the command line
"""

# The packages' version, the one of the whole project (CMakeLists.txt).
VERSION = "1.0.0"
