/*
 * Appends an event symbol and points its name at the new element's index; a repeated name is
 * remapped to the newest.
 */
#include "n64mivora/context.h"

namespace N64Mivora {

void Context::add_event_symbol(const std::string& name) {
    const size_t index = event_symbols.size();
    reference_symbols_by_name[name] = SymbolReference{SectionEvent, index};
    event_symbols.push_back(EventSymbol{ReferenceSymbol{name, SectionEvent, 0, true}});
}

}  // namespace N64Mivora
