#pragma once
// Powell's direction-set minimiser of the objective over (2Ne, m), with line
// minimisation, golden-section bracketing and Brent's method.
#include <array>
#include <cstdint>

#include "objective.h"
#include "record_output.h"
#include "wall_clock.h"

// A direction set: xi[i] is direction i + 1 (column i + 1 of the matrix).
using DirectionSet = std::array<ParamPair, 2>;

// x[0] rounded to the nearest integer, halves away from zero: the 2N that the
// objective is called with. Values beyond 32 bits saturate (the objective
// rejects them by their 2Ne anyway); NaN gives 0.
int32_t NearestTwoN(double two_ne);

// FUNC(x, 2, 2N of x).
double Evaluate(Objective& func, ParamPair& x);

// What the routines below work with: the objective, the master's screen
// (disabled on the other processes) and the current line.
struct Minimiser {
  Minimiser(Objective& func, Channel& out) : Func(func), Out(out) {}

  Objective& Func;
  Channel& Out;
  int32_t (*Clock)() = WallSeconds;  // timing of the progress lines

  // The line of the current line minimisation: PCom + t * XiCom.
  int NCom = 2;
  ParamPair PCom{};
  ParamPair XiCom{};
};

// Positions beyond this magnitude end MnBrak's expansion: along a direction
// of zero length, or a line of one value throughout, it would never end.
inline constexpr double kMaxLinePosition = 1e300;

// The objective at position t of the current line.
double F1Dim(Minimiser& mn, double t);

// Brackets a minimum of F1Dim starting from positions a and b.
void MnBrak(Minimiser& mn, double& a, double& b, double& c, double& fa, double& fb, double& fc);

// Minimises along xi from p; p becomes the minimum, xi the displacement
// taken and fret the objective there.
void LinMin(Minimiser& mn, ParamPair& p, ParamPair& xi, double& fret, double tol);

// Minimises from p with the initial directions xi (changed). mig 0 makes a
// single line minimisation; ifix 1 or 2 names a direction never searched
// (one sweep over the other). Progress lines when monitor >= 1.
void Powell(Minimiser& mn, ParamPair& p, DirectionSet& xi, double& fret, int mig, int ifix,
            int monitor);
