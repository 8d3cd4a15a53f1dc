// The console a program runs in.
#pragma once
#include <string>

namespace qr7 {

// Gives the program's console window the title `title` and hides it (a console program that
// runs unseen). Where the program runs in a terminal instead, the terminal gets the title.
void titleAndHideConsole(const std::string& title);

} // namespace qr7
