#pragma once
// The application's title: the task-bar text and the caption of every box the program shows.
inline constexpr const char* kApplicationTitle = "Ostrivane";
