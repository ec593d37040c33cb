// Magnetic variation from the built-in World Magnetic Model (WMM-2025, degree and order 12).
#ifndef NAUTIVA_BASE_MAGVAR_H
#define NAUTIVA_BASE_MAGVAR_H

// Decimal year at which the model is evaluated; 2025.0 until geomag_init sets it from today's
// date. Fixed for the rest of the run.
extern float geomag_year;

// Loads the compiled-in coefficients and sets geomag_year to the current local date (year +
// day of the year / 365). Call once at start-up. 0; RC_MALFORMED when the coefficient text is malformed.
int geomag_init(void);
// Writes the magnetic variation in degrees at the position (altitude 0, geomag_year): the
// negated declination, west positive, so true bearing + variation = magnetic bearing. Takes the
// model's lock. 0 (a null out computes but writes nothing); RC_BAD_ARGUMENT for a latitude or longitude that
// is not finite or a latitude beyond +-90; RC_NOT_FOUND when the model is not loaded.
int geomag_calc(double *variation, double lat, double lon);
// Unloads the model at shutdown; later geomag_calc calls give RC_NOT_FOUND.
void geomag_free(void);

#endif
