// Serial line layer over termios.
#include "gps/siolight.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// Drives a serial port through one record that holds the descriptor and a copy of the line's
// settings and modem lines. Opening fills that copy from the device; the setters then change only
// the record, and nothing reaches the hardware until the settings or modem lines are written out.
// Reads and writes go straight to the non-blocking descriptor and wait with poll, so a time-out
// bounds each wait and not a whole transfer. The table ties speeds in bits per second to termios
// constants and is searched in both directions.
const struct {
  int64_t bps;
  speed_t code;
} kSpeeds[] = {{0, B0},         {50, B50},       {75, B75},       {110, B110},     {134, B134},
               {150, B150},     {200, B200},     {300, B300},     {600, B600},     {1200, B1200},
               {1800, B1800},   {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},
               {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};

// A speed the table lacks comes back as 0. SIO_WriteSettings refuses 0, so a line found at such a
// speed must be given a listed one before its settings can be written.
int64_t speed_of(speed_t code) {
  for (auto &s : kSpeeds)
    if (s.code == code) return s.bps;
  return 0;
}
}  // namespace

speed_t SIO_SpeedCode(int64_t speed) {
  for (auto &s : kSpeeds)
    if (s.bps == speed) return s.code;
  return B0;
}

sio_line_st *SIO_Open(const char *path) {
  if (!path) return nullptr;
  // O_NONBLOCK keeps open from waiting for carrier and makes later reads and writes return at
  // once, which the poll waits rely on. O_NOCTTY keeps the port from becoming the controlling
  // terminal, and O_CLOEXEC closes it in programs started with exec.
  int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  sio_line_st *s = (sio_line_st *)calloc(1, sizeof *s);
  if (!s) {
    close(fd);
    return nullptr;
  }
  s->fd = fd;
  s->io_mode = 1;
  s->read_timeout = 35000;
  s->write_timeout = 35000;
  ioctl(fd, TIOCEXCL);  // no second opener while we hold the line
  // The record must mirror the device before a caller gets it. A path that is no terminal fails
  // here, since tcgetattr refuses it.
  if (SIO_ReadSettings(s) != SIO_DONE || SIO_ReadControlState(s) != SIO_DONE) {
    close(fd);
    free(s);
    return nullptr;
  }
  return s;
}

int SIO_Close(sio_line_st *s) {
  if (!s) return SIO_FAILED;
  close(s->fd);
  free(s);
  return SIO_DONE;
}

int SIO_ReadSettings(sio_line_st *s) {
  if (!s || tcgetattr(s->fd, &s->tio) != 0) return SIO_FAILED;
  s->speed = speed_of(cfgetospeed(&s->tio));
  switch (s->tio.c_cflag & CSIZE) {
    case CS5: s->data_bits = 5; break;
    case CS6: s->data_bits = 6; break;
    case CS7: s->data_bits = 7; break;
    default: s->data_bits = 8; break;
  }
  s->stop_bits = (s->tio.c_cflag & CSTOPB) ? 2 : 1;
  // IGNPAR is tested first, so it gives code 4 even with PARENB set. PARODD counts only once
  // PARENB is known to be on.
  if (s->tio.c_iflag & IGNPAR) s->parity = 4;
  else if (!(s->tio.c_cflag & PARENB)) s->parity = 3;
  else s->parity = (s->tio.c_cflag & PARODD) ? 1 : 2;
  return SIO_DONE;
}

int SIO_WriteSettings(sio_line_st *s) {
  if (!s) return SIO_FAILED;
  speed_t code = SIO_SpeedCode(s->speed);
  // Checked before tio is cleared, so a refused speed leaves both the attributes in the record and
  // the line as they were.
  if (code == B0) return SIO_FAILED;
  // Built from zero and not from the attributes read earlier: with c_lflag and c_oflag at 0 there
  // is no echo, line editing or output translation.
  memset(&s->tio, 0, sizeof s->tio);
  cfsetospeed(&s->tio, code);
  cfsetispeed(&s->tio, code);
  s->tio.c_cflag |= CREAD | CLOCAL | HUPCL;
  if (s->stop_bits == 2) s->tio.c_cflag |= CSTOPB;
  switch (s->data_bits) {
    case 5: s->tio.c_cflag |= CS5; break;
    case 6: s->tio.c_cflag |= CS6; break;
    case 7: s->tio.c_cflag |= CS7; break;
    case 8: s->tio.c_cflag |= CS8; break;
    default: break;
  }
  if (s->parity == 2) s->tio.c_cflag |= PARENB;
  else if (s->parity == SIO_DONE) s->tio.c_cflag |= PARENB | PARODD;
  s->tio.c_iflag = BRKINT;
  s->tio.c_cc[VMIN] = 1;
  s->tio.c_cc[VTIME] = 1;
  if (tcsetattr(s->fd, TCSANOW, &s->tio) != 0) return SIO_FAILED;
  bool again = false;
  if (s->settings_changed) {
    tcsetattr(s->fd, TCSANOW, &s->tio);
    again = true;
  }
  if (s->lines_changed) {
    if (SIO_WriteControlState(s) == SIO_DONE) s->lines_changed = 0;
    again = true;
  }
  if (again) usleep(25);
  return SIO_DONE;
}

static const struct {
  int ours, sys;
} kLines[] = {{SIO_LINE_RTS, TIOCM_RTS}, {SIO_LINE_DTR, TIOCM_DTR}, {SIO_LINE_DSR, TIOCM_DSR},
              {SIO_LINE_CTS, TIOCM_CTS}, {SIO_LINE_DCD, TIOCM_CAR}};

int SIO_ReadControlState(sio_line_st *s) {
  if (!s) return SIO_FAILED;
  s->lines = 0;
  int m = 0;
  if (ioctl(s->fd, TIOCMGET, &m) != 0) {
    // A pseudo-terminal has no modem lines: not a failure.
    if (errno == ENOTTY || errno == EINVAL) {
      s->no_modem = 1;
      return SIO_DONE;
    }
    return SIO_FAILED;
  }
  for (auto &l : kLines)
    if (m & l.sys) s->lines |= l.ours;
  return SIO_DONE;
}

int SIO_WriteControlState(sio_line_st *s) {
  if (!s) return SIO_FAILED;
  if (s->no_modem) return SIO_DONE;
  int m = 0;
  // The current state is read first so that modem bits outside kLines go back to the device
  // unchanged.
  if (ioctl(s->fd, TIOCMGET, &m) != 0) return (errno == ENOTTY || errno == EINVAL) ? SIO_DONE : SIO_FAILED;
  for (auto &l : kLines) {
    if (s->lines & l.ours) m |= l.sys;
    else m &= ~l.sys;
  }
  return ioctl(s->fd, TIOCMSET, &m) == 0 ? SIO_DONE : SIO_FAILED;
}

int SIO_SetControlState(sio_line_st *s, int line, int on) {
  if (!s) return SIO_FAILED;
  // The match is by equality, so a combination such as SIO_LINE_RTS | SIO_LINE_DTR (3) fits no row
  // and changes nothing.
  for (auto &l : kLines)
    if (l.ours == line) {
      if (on) s->lines |= line;
      else s->lines &= ~line;
    }
  return SIO_DONE;
}

// The result is the bit itself and not 1: with carrier detect on, SIO_LINE_DCD gives 16.
int SIO_GetControlState(sio_line_st *s, int line) {
  if (!s) return SIO_FAILED;
  for (auto &l : kLines)
    if (l.ours == line) return s->lines & line;
  return 0;
}

int CONTROL_GET(sio_line_st *s) { return SIO_ReadControlState(s); }
int CONTROL_SET(sio_line_st *s) { return SIO_WriteControlState(s); }

int SIO_SetSpeed(sio_line_st *s, int64_t v) {
  if (!s) return SIO_FAILED;
  s->speed = v;
  s->settings_changed = 1;
  return SIO_DONE;
}
int SIO_SetDataBits(sio_line_st *s, int v) {
  if (!s) return SIO_FAILED;
  s->data_bits = v;
  s->settings_changed = 1;
  return SIO_DONE;
}
int SIO_SetStopBits(sio_line_st *s, int v) {
  if (!s) return SIO_FAILED;
  s->stop_bits = v;
  s->settings_changed = 1;
  return SIO_DONE;
}
int SIO_SetParity(sio_line_st *s, int v) {
  if (!s) return SIO_FAILED;
  s->parity = v;
  return SIO_DONE;
}
int64_t SIO_GetSpeed(sio_line_st *s) { return s ? s->speed : SIO_FAILED; }
int SIO_GetDataBits(sio_line_st *s) { return s ? s->data_bits : SIO_FAILED; }
int SIO_GetStopBits(sio_line_st *s) { return s ? s->stop_bits : SIO_FAILED; }
int SIO_GetParity(sio_line_st *s) { return s ? s->parity : SIO_FAILED; }
int SIO_SetReadTimeout(sio_line_st *s, int64_t ms) {
  if (!s) return SIO_FAILED;
  s->read_timeout = ms;
  return SIO_DONE;
}
int SIO_SetWriteTimeout(sio_line_st *s, int64_t ms) {
  if (!s) return SIO_FAILED;
  s->write_timeout = ms;
  return SIO_DONE;
}
int64_t SIO_GetReadTimeout(sio_line_st *s) { return s ? s->read_timeout : SIO_FAILED; }
int SIO_SetIOMode(sio_line_st *s, int mode) {
  if (!s) return SIO_FAILED;
  s->io_mode = mode;
  return SIO_DONE;
}
int SIO_GetIOMode(sio_line_st *s) { return s ? s->io_mode : SIO_FAILED; }
int SIO_ApplyTimeout(void) { return SIO_DONE; }

int SIO_WaitForData(sio_line_st *s, int64_t ms) {
  if (!s) return SIO_FAILED;
  struct pollfd pf = {s->fd, POLLIN, 0};
  // Any negative ms becomes -1, poll's unlimited wait. A result of 1 can also mean a hang-up, as
  // only POLLERR and POLLNVAL count as failure; the read that follows then shows it.
  int r = poll(&pf, 1, ms < 0 ? -1 : (int)ms);
  if (r > 0 && (pf.revents & (POLLERR | POLLNVAL))) return SIO_FAILED;
  return r;
}

int SIO_ReadChar(sio_line_st *s, uint8_t *out) {
  if (!s || !out) return SIO_FAILED;
  ssize_t r = read(s->fd, out, 1);
  if (r == SIO_DONE) return SIO_DONE;
  if (r < 0 && errno != EAGAIN && errno != EINTR) return SIO_FAILED;
  int w = SIO_WaitForData(s, s->read_timeout);
  if (w <= 0) return w;
  r = read(s->fd, out, 1);
  if (r < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : SIO_FAILED;
  return (int)r;
}

int SIO_ReadBuffer(sio_line_st *s, uint8_t *buffer, int n, int to_line_end) {
  if (!s || !buffer) return SIO_FAILED;
  int got = 0;
  // The read time-out starts anew for each byte: at 35000 ms a sender that delivers one byte every
  // 30 seconds never trips it, however long the whole read takes.
  while (got < n) {
    int r = SIO_ReadChar(s, buffer + got);
    if (r < 0) return got > 0 ? got : r;
    if (r == 0) break;
    got++;
    if (to_line_end && buffer[got - 1] == '\n') break;
  }
  return got;
}

int SIO_ReadBuffer2(sio_line_st *s, uint8_t *buffer, int n) { return SIO_ReadBuffer(s, buffer, n, 0); }

int SIO_WriteChar(sio_line_st *s, uint8_t byte) { return SIO_WriteBuffer(s, &byte, 1); }

int SIO_WriteBuffer(sio_line_st *s, const uint8_t *bytes, int length) {
  if (!s || !bytes) return SIO_FAILED;
  int done = 0;
  while (done < length) {
    ssize_t w = write(s->fd, bytes + done, length - done);
    if (w > 0) {
      done += (int)w;
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return SIO_FAILED;
    struct pollfd pf = {s->fd, POLLOUT, 0};
    // Each pause gets the full time-out again after any progress. A negative value also becomes 5
    // ms, and a wait that runs out ends in a short count.
    if (poll(&pf, 1, (int)(s->write_timeout > 0 ? s->write_timeout : 5)) <= 0) break;
  }
  return done;
}

int SIO_Flush(sio_line_st *s) {
  if (!s) return SIO_FAILED;
  uint8_t b[256];
  ssize_t r;
  // This ends because SIO_Open made the descriptor non-blocking; on a blocking one the loop would
  // hang as soon as the line went quiet.
  while ((r = read(s->fd, b, sizeof b)) > 0) {
  }
  return (int)r;
}

int SIO_Delay(sio_line_st *, long us) {
  usleep(us < 1 ? 1 : us);
  return 0;
}
