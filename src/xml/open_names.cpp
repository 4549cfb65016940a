// The trie of open element names. Nodes no name runs through any more are
// given back, so the trie holds no more than the names open at one time.
#include "open_names.h"

#include "text_scanner.h"

int OpenNames::Child(int node, char16_t unit) const
{
    const auto found = children.find(Edge(node, CompareUnit(unit, ignoreCase)));
    return found != children.end() ? found->second : 0;
}

int OpenNames::ChildOrNew(int node, char16_t unit)
{
    const auto [entry, added] = children.emplace(Edge(node, CompareUnit(unit, ignoreCase)), 0);
    if (added) {
        if (freeNodes.empty()) {
            entry->second = static_cast<int>(nodes.size());
            nodes.emplace_back();
        } else {
            entry->second = freeNodes.back();
            freeNodes.pop_back();
            nodes[static_cast<size_t>(entry->second)] = Node{};
        }
    }
    return entry->second;
}

void OpenNames::Add(std::u16string_view name)
{
    int node = 0;
    for (char16_t unit : name) {
        if (NameGoesOnWith(unit))
            ++nodes[static_cast<size_t>(node)].closes;
        node = ChildOrNew(node, unit);
        ++nodes[static_cast<size_t>(node)].uses;
    }
    ++nodes[static_cast<size_t>(node)].closes;
}

void OpenNames::Remove(std::u16string_view name)
{
    int node = 0;
    for (char16_t unit : name) {
        if (NameGoesOnWith(unit))
            --nodes[static_cast<size_t>(node)].closes;
        const int child = Child(node, unit);
        if (--nodes[static_cast<size_t>(child)].uses == 0) {
            // Only this name ran through it, and the walk takes its counts to 0; the
            // nodes below it are unused too and go as the walk passes them.
            children.erase(Edge(node, CompareUnit(unit, ignoreCase)));
            freeNodes.push_back(child);
        }
        node = child;
    }
    --nodes[static_cast<size_t>(node)].closes;
}

bool OpenNames::AnyClosedBy(std::u16string_view token) const
{
    int node = 0;
    for (char16_t unit : token) {
        node = Child(node, unit);
        if (node == 0)
            return false;
    }
    return nodes[static_cast<size_t>(node)].closes > 0;
}
