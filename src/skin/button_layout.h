// A button description of Buttons.xml and its parsed form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Where a button stands in the main window (and where its looks are cut from
// the skin pictures), its tooltip, and whether it works as a toggle.
struct ButtonLayout {
    std::int32_t left = 0;   // x
    std::int32_t top = 0;    // y
    std::int32_t right = 0;  // x + width
    std::int32_t bottom = 0; // y + height
    std::u16string tipText;  // the tooltip text
    bool isToggle = false;   // "TRUE" occurs after the first field
};

// Splits "name,x,y,width,height,tooltip,flag"; numbers missing from the
// description count as 0.
ButtonLayout ParseButtonLayout(std::u16string_view description);
