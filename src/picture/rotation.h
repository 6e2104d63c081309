// The quarter turn clockwise of the picture store, in place.
#pragma once

void rotate_quarter_turn();
