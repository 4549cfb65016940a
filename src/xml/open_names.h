// The names of the elements open while the tree is built, searchable by an
// end tag's name in time proportional to that name, however many are open.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

// A trie over the names as NameMatches compares them. A name may be closed by
// its whole self and by each start that it goes on from with one of the units
// of NameGoesOnWith; the node where such a start ends counts the names it closes.
class OpenNames {
public:
    explicit OpenNames(bool ignoringCase) : ignoreCase(ignoringCase) {}

    // Adds one open element's name; a name may be added more than once.
    void Add(std::u16string_view name);
    // Removes one earlier Add of name.
    void Remove(std::u16string_view name);
    // Whether an end tag named token closes any name added and not removed.
    bool AnyClosedBy(std::u16string_view token) const;

private:
    struct Node {
        int closes = 0; // added names that a token ending here closes
        int uses = 0;   // added names whose path runs through here
    };

    // The child of node for unit, 0 when there is none.
    int Child(int node, char16_t unit) const;
    int ChildOrNew(int node, char16_t unit);
    static std::uint64_t Edge(int node, char16_t unit)
    {
        return static_cast<std::uint64_t>(node) << 16 | static_cast<std::uint64_t>(unit);
    }
    // Spreads the edges' bits, so that units a fixed stride apart do not share a bucket.
    struct EdgeHash {
        std::size_t operator()(std::uint64_t edge) const
        {
            edge ^= edge >> 33;
            edge *= 0xff51afd7ed558ccdULL;
            edge ^= edge >> 33;
            return static_cast<std::size_t>(edge);
        }
    };

    bool ignoreCase;
    std::vector<Node> nodes = std::vector<Node>(1); // [0] the root, the empty start
    std::vector<int> freeNodes;
    std::unordered_map<std::uint64_t, int, EdgeHash> children;
};
