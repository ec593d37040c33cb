// A thin serial line layer over termios: open, settings, modem lines, reads with a time-out.
#ifndef NAUTIVA_GPS_SIOLIGHT_H
#define NAUTIVA_GPS_SIOLIGHT_H

#include <stdint.h>
#include <termios.h>

#define SIO_LINE_RTS 0x1
#define SIO_LINE_DTR 0x2
#define SIO_LINE_DSR 0x4
#define SIO_LINE_CTS 0x8
#define SIO_LINE_DCD 0x10

struct sio_line_st {
  int32_t fd;
  int64_t speed;
  int32_t data_bits;
  int32_t stop_bits;
  int32_t parity;  // 1 odd, 2 even, 3 none, 4 parity errors ignored
  int32_t lines;
  int32_t settings_changed;
  int32_t lines_changed;
  int32_t io_mode;
  struct termios tio;
  int64_t read_timeout;  // ms, -1 no limit
  int64_t write_timeout;
  int32_t no_modem;  // the device has no modem lines (a pseudo-terminal)
};

// Results of the line layer: its own convention, 1 done and -1 failed (null record or a failed
// system call), not the program-wide codes.
#define SIO_DONE 1
#define SIO_FAILED (-1)

// Opens the device for reading and writing without blocking and exclusively, reads its
// attributes and modem lines (time-outs 35 s). The record, owned by the caller and freed with
// SIO_Close; null when any step fails (the descriptor is closed).
sio_line_st *SIO_Open(const char *path);
// Closes the descriptor and frees the record. SIO_DONE; SIO_FAILED for null.
int SIO_Close(sio_line_st *s);
// Reads the device's attributes into tio and decodes speed (output speed), data_bits,
// stop_bits and parity. SIO_DONE; SIO_FAILED.
int SIO_ReadSettings(sio_line_st *s);
// Builds raw attributes from the fields and applies them, then the modem lines when they were
// changed. SIO_DONE; SIO_FAILED for null, a failed call or a speed outside the table (B0
// would hang up the line).
int SIO_WriteSettings(sio_line_st *s);
// Reads the modem lines into lines (cleared first); a device without modem lines (a
// pseudo-terminal) is marked so and passes. SIO_DONE; SIO_FAILED.
int SIO_ReadControlState(sio_line_st *s);
// Sets or clears RTS, DTR, DSR, CTS and carrier detect on the device as lines says; nothing on
// a device without modem lines. SIO_DONE; SIO_FAILED.
int SIO_WriteControlState(sio_line_st *s);
// Sets or clears one bit of lines (SIO_LINE_*; another code is ignored); written only by
// SIO_WriteControlState. SIO_DONE; SIO_FAILED for null.
int SIO_SetControlState(sio_line_st *s, int line, int on);
// The bit of lines for a SIO_LINE_* code, 0 for another code; SIO_FAILED for null.
int SIO_GetControlState(sio_line_st *s, int line);
// The same as SIO_ReadControlState and SIO_WriteControlState.
int CONTROL_GET(sio_line_st *s);
int CONTROL_SET(sio_line_st *s);
// Store a setting for the next SIO_WriteSettings (speed, data and stop bits also mark the
// settings changed; parity 1 odd, 2 even, 3 none, 4 errors ignored). SIO_DONE; SIO_FAILED for
// null.
int SIO_SetSpeed(sio_line_st *s, int64_t speed);
int SIO_SetDataBits(sio_line_st *s, int bits);
int SIO_SetStopBits(sio_line_st *s, int bits);
int SIO_SetParity(sio_line_st *s, int code);
// The stored setting; SIO_FAILED for null.
int64_t SIO_GetSpeed(sio_line_st *s);
int SIO_GetDataBits(sio_line_st *s);
int SIO_GetStopBits(sio_line_st *s);
int SIO_GetParity(sio_line_st *s);
// Store the read and write time-outs in milliseconds (-1 read: no limit). SIO_DONE; SIO_FAILED
// for null.
int SIO_SetReadTimeout(sio_line_st *s, int64_t ms);
int SIO_SetWriteTimeout(sio_line_st *s, int64_t ms);
// The read time-out; SIO_FAILED for null.
int64_t SIO_GetReadTimeout(sio_line_st *s);
// Store and return io_mode (SIO_DONE on storing); SIO_FAILED for null.
int SIO_SetIOMode(sio_line_st *s, int mode);
int SIO_GetIOMode(sio_line_st *s);
// Does nothing; SIO_DONE.
int SIO_ApplyTimeout(void);
// Waits until a byte can be read or ms pass (-1: no limit). 1 or more ready, 0 time-out,
// SIO_FAILED for null or failure.
int SIO_WaitForData(sio_line_st *s, int64_t ms);
// Reads one byte; when none is there at once, waits up to the read time-out and reads once
// more. 1 a byte read, 0 time-out or end of data, SIO_FAILED.
int SIO_ReadChar(sio_line_st *s, uint8_t *out);
// SIO_ReadBuffer without stopping at a line end.
int SIO_ReadBuffer2(sio_line_st *s, uint8_t *buffer, int n);
// Reads up to n bytes a byte at a time until one read brings none, or after a line feed (which
// is counted) with to_line_end. The number read (0 for n below 1); a failure after some bytes
// returns their number, before any the failure (SIO_FAILED).
int SIO_ReadBuffer(sio_line_st *s, uint8_t *buffer, int n, int to_line_end);
// SIO_WriteBuffer of one byte.
int SIO_WriteChar(sio_line_st *s, uint8_t byte);
// Writes all bytes, waiting up to the write time-out (5 ms when 0) for room between partial
// writes. The number written (fewer when the wait ran out); SIO_FAILED for null or a failed
// write.
int SIO_WriteBuffer(sio_line_st *s, const uint8_t *bytes, int length);
// Reads and drops bytes until a read brings none. The last read's result: 0 at the end of
// data, -1 when nothing more is waiting (the usual case) or the read failed; SIO_FAILED for
// null.
int SIO_Flush(sio_line_st *s);
// Sleeps that many microseconds, at least 1 (the record is not used). 0.
int SIO_Delay(sio_line_st *s, long microseconds);
// The termios constant of a speed in the table, or B0 (0).
speed_t SIO_SpeedCode(int64_t speed);

#endif
