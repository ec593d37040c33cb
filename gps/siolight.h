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

sio_line_st *SIO_Open(const char *path);
int SIO_Close(sio_line_st *s);
int SIO_ReadSettings(sio_line_st *s);
// Refuses (-1) a speed outside the table: B0 would hang up the line.
int SIO_WriteSettings(sio_line_st *s);
int SIO_ReadControlState(sio_line_st *s);
int SIO_WriteControlState(sio_line_st *s);
int SIO_SetControlState(sio_line_st *s, int line, int on);
int SIO_GetControlState(sio_line_st *s, int line);
int CONTROL_GET(sio_line_st *s);
int CONTROL_SET(sio_line_st *s);
int SIO_SetSpeed(sio_line_st *s, int64_t speed);
int SIO_SetDataBits(sio_line_st *s, int bits);
int SIO_SetStopBits(sio_line_st *s, int bits);
int SIO_SetParity(sio_line_st *s, int code);
int64_t SIO_GetSpeed(sio_line_st *s);
int SIO_GetDataBits(sio_line_st *s);
int SIO_GetStopBits(sio_line_st *s);
int SIO_GetParity(sio_line_st *s);
int SIO_SetReadTimeout(sio_line_st *s, int64_t ms);
int SIO_SetWriteTimeout(sio_line_st *s, int64_t ms);
int64_t SIO_GetReadTimeout(sio_line_st *s);
int SIO_SetIOMode(sio_line_st *s, int mode);
int SIO_GetIOMode(sio_line_st *s);
int SIO_ApplyTimeout(void);
int SIO_WaitForData(sio_line_st *s, int64_t ms);
int SIO_ReadChar(sio_line_st *s, uint8_t *out);
int SIO_ReadBuffer2(sio_line_st *s, uint8_t *buffer, int n);
int SIO_ReadBuffer(sio_line_st *s, uint8_t *buffer, int n, int to_line_end);
int SIO_WriteChar(sio_line_st *s, uint8_t byte);
// Writes all bytes, waiting up to the write time-out for room between partial writes; the
// number written or -1.
int SIO_WriteBuffer(sio_line_st *s, const uint8_t *bytes, int length);
int SIO_Flush(sio_line_st *s);
int SIO_Delay(sio_line_st *s, long microseconds);
// The termios constant of a speed in the table, or 0.
speed_t SIO_SpeedCode(int64_t speed);

#endif
