/*
 * Converts between the support library's enums and the OFX standard strings through one constexpr
 * table per enum, indexed by the enum's value. toString checks bounds and returns "" outside the
 * table. fromString scans for the text and returns a fallback chosen per enum when it finds none.
 * Both directions rely on each enum counting 0, 1, 2 and so on in table order. Inserting or
 * reordering a row on either side silently shifts every later mapping.
 */
#include "ofx/support/enums.h"

#include <array>
#include <string_view>
#include <utility>

#include "ofx/ofx_api.h"

namespace OFX {
namespace {

// One table per enumeration, in enum order, so each row reads against the
// standard's value.
constexpr std::array kBitDepths = {kOfxBitDepthNone, kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthHalf,
                                   kOfxBitDepthFloat};
constexpr std::array kComponents = {kOfxImageComponentNone, kOfxImageComponentRGBA, kOfxImageComponentRGB,
                                    kOfxImageComponentAlpha};
// Row 0 is the empty string. Out-of-range contexts therefore also map to "", the same result as
// index 0.
constexpr std::array kContexts = {"",
                                  kOfxImageEffectContextGenerator,
                                  kOfxImageEffectContextFilter,
                                  kOfxImageEffectContextTransition,
                                  kOfxImageEffectContextPaint,
                                  kOfxImageEffectContextGeneral,
                                  kOfxImageEffectContextRetimer};
constexpr std::array kFields = {kOfxImageFieldNone,  kOfxImageFieldBoth,   kOfxImageFieldLower,
                                kOfxImageFieldUpper, kOfxImageFieldSingle, kOfxImageFieldDoubled};
constexpr std::array kPreMultiplications = {kOfxImageOpaque, kOfxImagePreMultiplied, kOfxImageUnPreMultiplied};
constexpr std::array kRenderSafeties = {kOfxImageEffectRenderUnsafe, kOfxImageEffectRenderInstanceSafe,
                                        kOfxImageEffectRenderFullySafe};
// Only the string-to-enum direction exists for change reasons.
constexpr std::array kChangeReasons = {kOfxChangeUserEdited, kOfxChangePluginEdited, kOfxChangeTime};
// As with contexts, row 0 is empty, and mapStrToParamTypeEnum handles empty text before searching.
constexpr std::array kParamTypes = {"",
                                    kOfxParamTypeString,
                                    kOfxParamTypeInteger,
                                    kOfxParamTypeDouble,
                                    kOfxParamTypeDouble2D,
                                    kOfxParamTypeBoolean,
                                    kOfxParamTypeChoice,
                                    kOfxParamTypeStrChoice,
                                    kOfxParamTypeGroup,
                                    kOfxParamTypePage,
                                    kOfxParamTypePushButton};
// This table and the three below, like kRenderSafeties, are used only to turn enums into strings.
constexpr std::array kDoubleTypes = {kOfxParamDoubleTypePlain,        kOfxParamDoubleTypeAngle,
                                     kOfxParamDoubleTypeScale,        kOfxParamDoubleTypeTime,
                                     kOfxParamDoubleTypeAbsoluteTime, kOfxParamDoubleTypeX,
                                     kOfxParamDoubleTypeXAbsolute,    kOfxParamDoubleTypeY,
                                     kOfxParamDoubleTypeYAbsolute,    kOfxParamDoubleTypeXY,
                                     kOfxParamDoubleTypeXYAbsolute};
constexpr std::array kCoordinateSystems = {kOfxParamCoordinatesCanonical, kOfxParamCoordinatesNormalised};
constexpr std::array kStringTypes = {kOfxParamStringIsSingleLine,    kOfxParamStringIsMultiLine,
                                     kOfxParamStringIsFilePath,      kOfxParamStringIsDirectoryPath,
                                     kOfxParamStringIsLabel,         kOfxParamStringIsRichTextFormat};
constexpr std::array kMessageTypes = {kOfxMessageFatal,   kOfxMessageError, kOfxMessageWarning,
                                      kOfxMessageMessage, kOfxMessageLog,   kOfxMessageQuestion};

// Enum values arrive as int. For example, value 7 against the five-entry kBitDepths table fails
// the size check and gives "" rather than reading past the array.
template <class Table>
const char* toString(const Table& table, int value) {
  if (value < 0 || static_cast<std::size_t>(value) >= table.size()) {
    return "";
  }
  return table[static_cast<std::size_t>(value)];
}

// The index of `text` in the table, or `fallback`.
template <class Table>
int fromString(const Table& table, const std::string& text, int fallback) {
  // This is a linear scan comparing through string_view, so the table's C strings are compared by
  // content, and the first matching row wins.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (text == std::string_view(table[i])) {
      return static_cast<int>(i);
    }
  }
  return fallback;
}

}  // namespace

const char* mapBitDepthEnumToStr(BitDepthEnum depth) { return toString(kBitDepths, depth); }
// Any depth string not in the table, including a host-specific one, becomes eBitDepthCustom.
BitDepthEnum mapStrToBitDepthEnum(const std::string& text) {
  return static_cast<BitDepthEnum>(fromString(kBitDepths, text, eBitDepthCustom));
}
const char* mapPixelComponentEnumToStr(PixelComponentEnum components) { return toString(kComponents, components); }
PixelComponentEnum mapStrToPixelComponentEnum(const std::string& text) {
  return static_cast<PixelComponentEnum>(fromString(kComponents, text, ePixelComponentCustom));
}
const char* mapContextEnumToStr(ContextEnum context) { return toString(kContexts, context); }
ContextEnum mapStrToContextEnum(const std::string& text) {
  // Empty text returns eContextNone directly instead of resolving to row 0 of the table.
  if (text.empty()) {
    return eContextNone;
  }
  return static_cast<ContextEnum>(fromString(kContexts, text, eContextNone));
}
const char* mapFieldEnumToStr(FieldEnum field) { return toString(kFields, field); }
FieldEnum mapStrToFieldEnum(const std::string& text) {
  return static_cast<FieldEnum>(fromString(kFields, text, eFieldNone));
}
const char* mapPreMultiplicationEnumToStr(PreMultiplicationEnum premultiplication) {
  return toString(kPreMultiplications, premultiplication);
}
PreMultiplicationEnum mapStrToPreMultiplicationEnum(const std::string& text) {
  // An unrecognised premultiplication string is read as opaque.
  return static_cast<PreMultiplicationEnum>(fromString(kPreMultiplications, text, eImageOpaque));
}
const char* mapRenderSafetyEnumToStr(RenderSafetyEnum safety) { return toString(kRenderSafeties, safety); }
InstanceChangeReason mapStrToInstanceChangeReason(const std::string& text) {
  // An unknown reason is treated as coming from the host, never as the user's.
  return static_cast<InstanceChangeReason>(fromString(kChangeReasons, text, eChangePluginEdit));
}
const char* mapParamTypeEnumToStr(ParamTypeEnum type) { return toString(kParamTypes, type); }
ParamTypeEnum mapStrToParamTypeEnum(const std::string& text) {
  // Empty text returns eDummyParam directly rather than matching row 0.
  if (text.empty()) {
    return eDummyParam;
  }
  return static_cast<ParamTypeEnum>(fromString(kParamTypes, text, eDummyParam));
}
const char* mapDoubleTypeEnumToStr(DoubleTypeEnum type) { return toString(kDoubleTypes, type); }
const char* mapCoordinateSystemEnumToStr(CoordinateSystemEnum system) {
  return toString(kCoordinateSystems, system);
}
const char* mapStringTypeEnumToStr(StringTypeEnum type) { return toString(kStringTypes, type); }
// The message type enum is nested in Message, but it maps through the same bounds-checked lookup.
const char* mapMessageTypeEnumToStr(Message::MessageTypeEnum type) { return toString(kMessageTypes, type); }

}  // namespace OFX
