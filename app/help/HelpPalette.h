/*
 * Holds the help window's colours as functions that build a new value on each call, so the parser,
 * the HTML writer and the sidebar share one set and there is no state to initialise.
 */
#pragma once

#include <QColor>

namespace ovelmere::help {

// The help window's fixed dark colours, opaque sRGB.
struct HelpPalette {
    // Used twice for a link: as the run's foreground and as the colour of the HTML anchor.
    static QColor link() { return {111, 155, 255}; }
    static QColor inlineCodeText() { return {232, 184, 119}; }
    static QColor inlineCodeBackground() { return {47, 47, 47}; }
    static QColor white() { return {255, 255, 255}; }
    // The number in a gray's name is the value of all three channels, so a changed shade needs a
    // new name.
    static QColor gray27() { return {27, 27, 27}; }
    static QColor gray35() { return {35, 35, 35}; }
    static QColor gray39() { return {39, 39, 39}; }
    static QColor gray44() { return {44, 44, 44}; }
    static QColor gray56() { return {56, 56, 56}; }
    static QColor gray58() { return {58, 58, 58}; }
    static QColor gray214() { return {214, 214, 214}; }
    static QColor gray228() { return {228, 228, 228}; }
    static QColor slate() { return {38, 43, 51}; }
    static QColor mist() { return {207, 214, 224}; }
    static QColor royalBlue() { return {65, 105, 225}; }
    static QColor missingImageText() { return {255, 138, 138}; }
    static QColor missingImageBackground() { return {58, 32, 32}; }
    // Secondary text on the help backgrounds (contrast above 4.5:1 on gray35).
    static QColor secondaryText() { return {170, 170, 170}; }
};

}  // namespace ovelmere::help
