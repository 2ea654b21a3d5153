#pragma once
// Asking the operator for the password of a protected signing key, on the controlling terminal.
#include <string>

// Shows prompt on the terminal, reads one line with echo off and restores the terminal. Throws
// std::runtime_error when there is no terminal or the read was interrupted (Ctrl-C).
std::string AskPasswordOnTerminal(const std::string& prompt);
