// Number text for the writers of large tracks: the same characters as
// FloatToStrDot and CoordToStr, appended without building temporary strings.
// Values near a rounding boundary, and any value out of the fast range, go
// through FloatToStrDot itself, so the text never differs from it.
#pragma once

#include <string>

#include "foundation/UnitUtils.h"

namespace kamvor {

// FloatToStrDot(Digits, true, X).
void AppendFixed(std::string& Out, int Digits, Extended X);
// FloatToStrDot(Digits, false, X).
void AppendGeneral(std::string& Out, int Digits, Extended X);
// CoordToStr(X).
inline void AppendCoord(std::string& Out, Extended X) { AppendFixed(Out, 6, X); }
// DateTimeToIsoStr(T); a time outside the years 1..9999 raises EConvertError.
void AppendIsoTime(std::string& Out, TDateTime T);
// StrToFloatDot(S, Default), with the plain decimals of large tracks ("-12.345")
// read on the spot.
Extended ReadDecimal(std::string_view S, Extended Default);

}  // namespace kamvor
