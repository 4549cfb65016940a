/*
 * Layers a map of replacement texts over the constant English table: Set fills the map, Get falls
 * back to the table.
 */
#include "texts.h"

#include <algorithm>
#include <iterator>

namespace {

const BuiltInTextEntry *FindEntry(std::u16string_view key)
{
    const auto found = std::find_if(std::begin(BUILT_IN_TEXTS), std::end(BUILT_IN_TEXTS),
                                    [key](const BuiltInTextEntry &entry) { return entry.key == key; });
    return found == std::end(BUILT_IN_TEXTS) ? nullptr : found;
}

} // namespace

std::u16string_view BuiltInText(std::u16string_view key)
{
    const BuiltInTextEntry *entry = FindEntry(key);
    return entry ? entry->english : std::u16string_view{};
}

std::u16string Texts::Get(std::u16string_view key) const
{
    // The map's std::less<> lets find take the view without building a string.
    const auto found = texts_.find(key);
    return found != texts_.end() ? found->second : std::u16string(BuiltInText(key));
}

void Texts::Set(std::u16string_view key, std::u16string text)
{
    // A stored empty text would hide the English, since Get returns whatever the map holds.
    if (!text.empty() && FindEntry(key))
        texts_[std::u16string(key)] = std::move(text);
}
