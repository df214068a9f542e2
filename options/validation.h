#pragma once
// Validation of the numeric option fields: the key filters, the checks made when the focus leaves a
// field, the tidying of their texts, and the reading rule for decimal texts (the user's regional
// decimal separator first, then the text with its separators exchanged).

#include <optional>
#include <string>
#include <string_view>

#include "options/option_values.h"

namespace tarmek {

inline constexpr char kBackspace = '\b';

// Decimal key filter (EdSize, EdOffsets1, EdOffsets2, EdFromTop, EdFromBottom): "0".."9", ".", ","
// and Backspace pass; everything else is dropped with the beep.
bool DecimalKeyPasses(char c);
// Digit key filter (EdResolution, EdLineWidth): "0".."9" and Backspace pass.
bool DigitKeyPasses(char c);

// Every "." becomes "," and every "," becomes "."; other characters stay.
std::string SwapDecimalSeparators(std::string_view text);

// Reads a decimal number written with `separator` as its decimal separator: optional blanks around,
// an optional sign, digits with at most one separator (at least one digit), an optional exponent.
// No other character is allowed. Independent of the C library's locale.
std::optional<double> ReadDecimal(std::string_view text, char separator);
std::optional<long double> ReadDecimalExtended(std::string_view text, char separator);

// The reading rule: with the regional separator first; if that fails, the text after
// SwapDecimalSeparators. `text` is the text that was read successfully (the exchanged one if needed).
struct DecimalReading {
  double value = 0;
  std::string text;
  bool exchanged = false;
};
std::optional<DecimalReading> ReadDecimalByRule(std::string_view text, char regional_separator);

// Tidying of field texts (a separator is "." or ","). Digits beyond are cut, never rounded.
std::string TidyThreeDecimals(std::string text);
std::string TidyTwoDecimals(std::string text);
// Removes every leading "0"; a text of zeros only becomes empty.
std::string RemoveLeadingZeros(std::string text);

// The decimal fields with a leave check.
enum class DecimalField { kSize, kOffsets1, kOffsets2, kFromTop, kFromBottom };

// What a leave check decides: the field's new text, the message to show in a plain box (empty for
// none) and whether the focus goes back into the field.
struct LeaveCheck {
  std::string text;
  std::string message;
  bool focus_back = false;
  bool operator==(const LeaveCheck&) const = default;
};

// The leave check of a decimal field (EdSize, EdOffsets1, EdOffsets2, EdFromTop, EdFromBottom) over the
// field's `text`.
LeaveCheck CheckDecimalFieldOnLeave(DecimalField field, std::string_view text, char regional_separator);
// The leave tidying of EdResolution and EdLineWidth: leading zeros removed, no message.
LeaveCheck CheckDigitFieldOnLeave(std::string_view text);

// True when `text` holds a control character: a byte below 32, or 127. Such a value is never typed into
// SCORLAS, where a carriage return would end the option row and start another one.
bool HoldsControlCharacter(std::string_view text);

// The "Bad value" message of each text field of the options dialog (the decimal fields' own messages,
// and the same form for the fields that have none).
inline constexpr const char* kBadSize = "Bad value in the field SIZE";
inline constexpr const char* kBadOffsets1 = "Bad value for the left margin";
inline constexpr const char* kBadOffsets2 = "Bad value for the bottom margin";
inline constexpr const char* kBadFromTop = "Bad value in the field FROM TOP";
inline constexpr const char* kBadFromBottom = "Bad value in the field FROM BOTTOM";
inline constexpr const char* kBadResolution = "Bad value in the field RESOLUTION";
inline constexpr const char* kBadLineWidth = "Bad value in the field LINE WIDTH";
inline constexpr const char* kBadProject = "Bad value in the field PROJECT";

// The "Bad value" message of the first text field of `values` that holds a control character, in the
// order of the dialog's fields; empty when none does.
std::string FieldWithControlCharacter(const OptionValues& values);

// `text` with every control character shown as \xHH, for a message line.
std::string VisibleText(std::string_view text);

}  // namespace tarmek
