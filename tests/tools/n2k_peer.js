// NMEA 2000 messages of the instrument PGNs and their expected own-ship values, read with
// @canboat/canboatjs.
//   node n2k_peer.js gen OUT SEED COUNT      one message per line: "pgn src hexbytes"
//   node n2k_peer.js check MODDIR CORPUS OURS  compares our results ("rc key=value ...") with
//                                              what canboatjs decodes; exit 1 on mismatches.
'use strict';
const fs = require('fs');
const path = require('path');

let seed = 1;
function rnd() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
function ri(lo, hi) { return lo + Math.floor(rnd() * (hi - lo + 1)); }
function na(v, codes) { return rnd() < 0.15 ? codes[ri(0, codes.length - 1)] : v; }
const U16NA = [0xffff, 0xfffe, 0xfffd], S16NA = [0x7fff, 0x7ffe, 0x7ffd];
const U32NA = [0xffffffff, 0xfffffffe, 0xfffffffd], S32NA = [0x7fffffff, 0x7ffffffe, 0x7ffffffd];

function u8(a, v) { a.push(v & 0xff); }
function u16(a, v) { a.push(v & 0xff, (v >>> 8) & 0xff); }
function u32(a, v) { a.push(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff); }

function message() {
  const pgns = [127250, 127251, 128259, 128267, 129025, 129026, 129033, 129540, 130306, 130312, 130323];
  const pgn = pgns[ri(0, pgns.length - 1)];
  const d = [];
  switch (pgn) {
    case 127250: u8(d, 1); u16(d, na(ri(0, 62831), U16NA)); u16(d, na(ri(-500, 500), S16NA)); u16(d, 0x7fff);
      u8(d, 0xfc | ri(0, 2)); break;
    case 127251: u8(d, 1); u32(d, na(ri(-200000, 200000), S32NA)); u8(d, 0xff); u8(d, 0xff); u8(d, 0xff); break;
    case 128259: u8(d, 1); u16(d, na(ri(0, 2000), U16NA)); u16(d, 0xffff); u8(d, 0); u8(d, 0xff); u8(d, 0xff); break;
    case 128267: u8(d, 1); u32(d, na(ri(0, 100000), U32NA)); u16(d, ri(-100, 100)); u8(d, 0xff); break;
    case 129025: u32(d, na(rnd() < 0.1 ? 950000000 : ri(-900000000, 900000000), S32NA));
      u32(d, na(ri(-1800000000, 1800000000), S32NA)); break;
    case 129026: u8(d, 1); u8(d, 0xfc | ri(0, 3)); u16(d, na(ri(0, 62831), U16NA)); u16(d, na(ri(0, 3000), U16NA));
      u8(d, 0xff); u8(d, 0xff); break;
    case 129033: u16(d, ri(18000, 20000)); u32(d, na(ri(0, 863999999), U32NA)); u16(d, 0); break;
    case 129540: {
      const n = ri(0, 6);
      u8(d, 1); u8(d, 0xfc); u8(d, n);
      for (let i = 0; i < n; i++) {
        u8(d, ri(1, 200)); u16(d, na(ri(0, 15707), S16NA)); u16(d, na(ri(0, 62831), U16NA));
        u16(d, na(ri(0, 50) * 100 + ri(1, 99), S16NA)); u32(d, 0); u8(d, 0xf2);
      }
      break;
    }
    case 130306: u8(d, 1); u16(d, na(ri(0, 3000), U16NA)); u16(d, na(ri(0, 62831), U16NA)); u8(d, 0xf8 | ri(0, 4));
      u8(d, 0xff); u8(d, 0xff); break;
    case 130312: u8(d, 1); u8(d, 1); u8(d, ri(0, 2)); u16(d, na(ri(27000, 31500), U16NA)); u16(d, 0xffff); u8(d, 0xff); break;
    case 130323: u8(d, 0xf0); u16(d, 19000); u32(d, 0); u32(d, 0); u32(d, 0); u16(d, na(ri(0, 3000), U16NA));
      u16(d, na(ri(0, 62831), U16NA)); u8(d, 0xf8 | ri(0, 4)); u16(d, 0xffff); u16(d, 0xffff); u16(d, 0xffff); break;
  }
  return `${pgn} ${ri(0, 251)} ${Buffer.from(d).toString('hex')}`;
}

const RAD = 180 / Math.PI;
function a180(a) { return a > 180 ? a - 360 : a; }

function expect(parser, line) {
  const [pgn, src, hex] = line.split(' ');
  const b = Buffer.from(hex, 'hex');
  const bytes = Array.from(b).map((x) => x.toString(16).padStart(2, '0')).join(',');
  const m = parser.parseString(`2020-01-01T00:00:00.000Z,2,${pgn},${src},255,${b.length},${bytes}`);
  const f = (m && m.fields) || {};
  const e = {};
  const wind = (speed, angle, ref) => {
    if (ref === 'Apparent') {
      if (angle !== undefined) e.awa = a180(angle * RAD);
      if (speed !== undefined) e.aws = speed * 3.6;
      return;
    }
    if (angle !== undefined) {
      if (ref === 'True (ground referenced to North)') e.twd = angle * RAD;
      else if (ref === 'Magnetic (ground referenced to Magnetic North)') e.twd_mag = angle * RAD;
      else e.twa = a180(angle * RAD);
    }
    if (speed !== undefined) e.tws = speed * 3.6;
  };
  switch (+pgn) {
    case 127250:
      if (f.heading === undefined) break;
      if (f.reference === 'True') e.hdg = f.heading * RAD;
      else if (f.reference === 'Magnetic') e.hdg_mag = ((f.heading + (f.deviation || 0)) * RAD + 360) % 360;
      break;
    case 127251: if (f.rate !== undefined) e.rot = f.rate * RAD * 60; break;
    case 128259: if (f.speedWaterReferenced !== undefined) e.stw = f.speedWaterReferenced * 3.6; break;
    case 128267: if (f.depth !== undefined) e.dbt = f.depth; break;
    case 129025:
      if (f.latitude !== undefined && f.longitude !== undefined && Math.abs(f.latitude) <= 90 &&
          Math.abs(f.longitude) <= 180) { e.lat = f.latitude; e.lon = f.longitude; }
      break;
    case 129026:
      if (f.cogReference !== 'True' && f.cogReference !== 'Magnetic') break;
      if (f.cog !== undefined) e[f.cogReference === 'True' ? 'cog' : 'cog_mag'] = f.cog * RAD;
      if (f.sog !== undefined) e.sog = f.sog * 3.6;
      break;
    case 129033: {
      const t = /^(\d+):(\d+):(\d+)(?:\.(\d+))?$/.exec(f.time || '');
      if (!t) break;
      e.day_sec = +t[1] * 3600 + +t[2] * 60 + +t[3];
      e.msec = t[4] ? Math.floor(+(t[4] + '000').slice(0, 3)) : 0;
      e.utc = '*';
      break;
    }
    case 129540: {
      const sats = [];
      for (const s of f.list || []) {
        if (s.elevation === undefined || s.azimuth === undefined) continue;
        const snr = s.snr === undefined ? 0 : Math.trunc(Math.min(100, Math.max(0, s.snr)));
        const v = [s.prn, Math.round(s.azimuth * RAD), Math.round(s.elevation * RAD), snr];
        const old = sats.find((x) => x[0] === s.prn);
        if (old) old.splice(1, 3, v[1], v[2], v[3]);
        else sats.push(v);
      }
      e.sats = sats;
      break;
    }
    case 130306: wind(f.windSpeed, f.windAngle, f.reference); break;
    case 130312:
      if (f.source === 'Sea Temperature' && f.actualTemperature !== undefined) e.water_temp = f.actualTemperature - 273.15;
      break;
    case 130323: wind(f.windSpeed, f.windDirection, f.windReference); break;
  }
  return e;
}

function main() {
  const argv = process.argv.slice(2);
  if (argv[0] === 'gen') {
    seed = +(argv[2] || 17);
    const out = [];
    for (let i = 0; i < +(argv[3] || 3000); i++) out.push(message());
    fs.writeFileSync(argv[1], out.join('\n') + '\n');
    return 0;
  }
  const { FromPgn } = require(path.join(argv[1], 'node_modules', '@canboat', 'canboatjs'));
  const parser = new FromPgn({});
  parser.on('error', () => {});
  parser.on('warning', () => {});
  const corpus = fs.readFileSync(argv[2], 'utf8').split('\n').filter((l) => l);
  const ours = fs.readFileSync(argv[3], 'utf8').split('\n').filter((l) => l);
  if (corpus.length !== ours.length) { console.log(`line count ${ours.length} != ${corpus.length}`); return 1; }
  let bad = 0;
  const kinds = {};
  corpus.forEach((line, i) => {
    const parts = ours[i].split(' ');
    const rc = +parts[0];
    const got = {};
    for (const p of parts.slice(1)) { const k = p.indexOf('='); got[p.slice(0, k)] = p.slice(k + 1); }
    const exp = expect(parser, line);
    kinds[line.split(' ')[0]] = (kinds[line.split(' ')[0]] || 0) + 1;
    let ok = rc === 0 && Object.keys(got).sort().join() === Object.keys(exp).sort().join();
    if (ok) {
      for (const [k, v] of Object.entries(exp)) {
        if (v === '*') continue;
        if (k === 'sats') {
          const g = got.sats === '' ? [] : got.sats.split('/').map((s) => s.split(':').map(Number));
          ok = ok && g.length === v.length && g.every((s, j) => s[0] === v[j][0] && Math.abs(s[1] - v[j][1]) <= 1 &&
                                                      Math.abs(s[2] - v[j][2]) <= 1 && s[3] === v[j][3]);
          continue;
        }
        // canboatjs rounds the rate of turn to 1e-8 rad/s, which is 3.4e-5 degrees per minute.
        const tol = k === 'rot' ? 4e-5 : 1e-6 * Math.max(1, Math.abs(v));
        if (Math.abs(+got[k] - v) > tol) ok = false;
      }
    }
    if (!ok && ++bad <= 20) console.log(`MISMATCH ${line}\n   ours ${ours[i]}\n   peer ${JSON.stringify(exp)}`);
  });
  console.log(`messages ${corpus.length}, mismatches ${bad}, pgns ${JSON.stringify(kinds)}`);
  return bad ? 1 : 0;
}

process.exitCode = main();
