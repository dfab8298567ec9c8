/*
 * Declares C++ enumerations for the OFX string values the support layer handles, plus free
 * functions that convert them. Enumerators take values from 0 in declaration order. Some enums
 * convert both ways, but others only one way.
 */
#pragma once
// Enumerations of the OFX string values the support layer deals in, with the
// conversions both ways. Unknown strings map to the "none"/custom entries.

#include <string>

#include "ofx/ofx_core.h"

namespace OFX {

// eBitDepthNone comes first, so a zero-initialised depth reads as none.
enum BitDepthEnum { eBitDepthNone, eBitDepthUByte, eBitDepthUShort, eBitDepthHalf, eBitDepthFloat, eBitDepthCustom };

// ePixelComponentCustom is where unknown component strings land.
enum PixelComponentEnum {
  ePixelComponentNone,
  ePixelComponentRGBA,
  ePixelComponentRGB,
  ePixelComponentAlpha,
  ePixelComponentCustom
};

enum ContextEnum {
  eContextNone,
  eContextGenerator,
  eContextFilter,
  eContextTransition,
  eContextPaint,
  eContextGeneral,
  eContextRetimer
};

enum FieldEnum { eFieldNone, eFieldBoth, eFieldLower, eFieldUpper, eFieldSingle, eFieldDoubled };

// No "none" entry here, so the zero value is eImageOpaque.
enum PreMultiplicationEnum { eImageOpaque, eImagePreMultiplied, eImageUnPreMultiplied };

// Only the enum-to-string direction is declared, by mapRenderSafetyEnumToStr.
enum RenderSafetyEnum { eRenderUnsafe, eRenderInstanceSafe, eRenderFullySafe };

// Why an instance-changed action was sent. User edits are 0.
enum InstanceChangeReason { eChangeUserEdit = 0, eChangePluginEdit = 1, eChangeTime = 2 };

// eDummyParam is 0 and stands for types outside this list.
enum ParamTypeEnum {
  eDummyParam,  // a type the layer does not model
  eStringParam,
  eIntParam,
  eDoubleParam,
  eDouble2DParam,
  eBooleanParam,
  eChoiceParam,
  eStrChoiceParam,
  eGroupParam,
  ePageParam,
  ePushButtonParam
};

// This order differs from the order of the kOfxParamDoubleType macros, so enumerator values are
// not indices into that list; conversion goes only through mapDoubleTypeEnumToStr.
enum DoubleTypeEnum {
  eDoubleTypePlain,
  eDoubleTypeAngle,
  eDoubleTypeScale,
  eDoubleTypeTime,
  eDoubleTypeAbsoluteTime,
  eDoubleTypeX,
  eDoubleTypeXAbsolute,
  eDoubleTypeY,
  eDoubleTypeYAbsolute,
  eDoubleTypeXY,
  eDoubleTypeXYAbsolute
};

enum CoordinateSystemEnum { eCoordinatesCanonical, eCoordinatesNormalised };

// Like DoubleTypeEnum and CoordinateSystemEnum, this converts only from enum to string.
enum StringTypeEnum {
  eStringTypeSingleLine,
  eStringTypeMultiLine,
  eStringTypeFilePath,
  eStringTypeDirectoryPath,
  eStringTypeLabel,
  eStringTypeRichTextFormat
};

namespace Message {
enum MessageTypeEnum {
  eMessageFatal,
  eMessageError,
  eMessageWarning,
  eMessageMessage,
  eMessageLog,
  eMessageQuestion
};
// No conversion function is declared for replies.
enum MessageReplyEnum { eMessageReplyOK, eMessageReplyYes, eMessageReplyNo, eMessageReplyFailed };
}  // namespace Message

// The functions come in pairs per enum, with enum-to-string first and string-to-enum second where
// both exist.
const char* mapBitDepthEnumToStr(BitDepthEnum depth);
BitDepthEnum mapStrToBitDepthEnum(const std::string& text);
const char* mapPixelComponentEnumToStr(PixelComponentEnum components);
PixelComponentEnum mapStrToPixelComponentEnum(const std::string& text);
const char* mapContextEnumToStr(ContextEnum context);
ContextEnum mapStrToContextEnum(const std::string& text);
const char* mapFieldEnumToStr(FieldEnum field);
FieldEnum mapStrToFieldEnum(const std::string& text);
const char* mapPreMultiplicationEnumToStr(PreMultiplicationEnum premultiplication);
PreMultiplicationEnum mapStrToPreMultiplicationEnum(const std::string& text);
const char* mapRenderSafetyEnumToStr(RenderSafetyEnum safety);
// Only string-to-enum is declared for change reasons, since the reason arrives from the host as a
// string.
InstanceChangeReason mapStrToInstanceChangeReason(const std::string& text);
const char* mapParamTypeEnumToStr(ParamTypeEnum type);
ParamTypeEnum mapStrToParamTypeEnum(const std::string& text);
const char* mapDoubleTypeEnumToStr(DoubleTypeEnum type);
const char* mapCoordinateSystemEnumToStr(CoordinateSystemEnum system);
const char* mapStringTypeEnumToStr(StringTypeEnum type);
const char* mapMessageTypeEnumToStr(Message::MessageTypeEnum type);

}  // namespace OFX
