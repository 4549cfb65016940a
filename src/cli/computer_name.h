// The computer's name, for the station column of --report: the name the
// system gives itself (NetBIOS on Windows, the host name elsewhere); empty
// when it cannot tell. One implementation per platform.
#pragma once

#include <string>

std::u16string ComputerName();
