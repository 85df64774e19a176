// Shared by the start-up check of the function tables and the placement of the functions the game
// reaches only through its data: how both read the cartridge's tables in console RAM.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quorix::game::tables_detail {

std::string hex8(uint32_t value);
std::string hex2(uint32_t value);

// A record the walks may read: inside the console's memory. The tables come from the cartridge,
// so a damaged image may hold anything; reading outside it would fault instead of reporting.
bool in_console_ram(uint32_t address, uint32_t size);

// Every class descriptor the object class registry names, and their parents, each once, in
// registry order with each class's parents after it; `what` says how it was reached ("class id
// 3", "a parent of class id 3"). A parent chain that loops or leaves console memory ends there.
void for_each_object_class(const uint8_t* rdram, const std::function<void(uint32_t klass, const std::string& what)>& visit);

} // namespace quorix::game::tables_detail
