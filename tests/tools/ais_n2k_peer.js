// NMEA 2000 AIS messages (PGNs 129038, 129039, 129040, 129794, 129809, 129810) and the target
// values they give, read with @canboat/canboatjs.
//   node ais_n2k_peer.js gen OUT SEED COUNT       one message per line: "pgn src hexbytes"
//   node ais_n2k_peer.js check MODDIR CORPUS OURS compares our lines ("rc<TAB>key=value...") with
//                                                 what canboatjs decodes; exit 1 on mismatches.
'use strict';
const fs = require('fs');
const path = require('path');

let seed = 1;
function rnd() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
function ri(lo, hi) { return lo + Math.floor(rnd() * (hi - lo + 1)); }
function na(v, code) { return rnd() < 0.15 ? code : v; }
function u8(a, v) { a.push(v & 0xff); }
function u16(a, v) { a.push(v & 0xff, (v >>> 8) & 0xff); }
function u32(a, v) { a.push(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff); }
const CH = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -.';
function text(a, n) {
  const k = ri(0, n);
  let s = '';
  for (let i = 0; i < k; i++) s += CH[ri(0, CH.length - 1)];
  const pad = [0x40, 0x20, 0x00, 0xff][ri(0, 3)];
  for (let i = 0; i < n; i++) a.push(i < s.length ? s.charCodeAt(i) : pad);
}
function motion(d) {
  u32(d, ri(200000000, 775999999));
  u32(d, na(ri(-1800000000, 1800000000), 0x7fffffff));
  u32(d, na(rnd() < 0.05 ? 950000000 : ri(-900000000, 900000000), 0x7fffffff));
  u8(d, ri(0, 255));
  u16(d, na(ri(0, 62831), 0xffff));
  u16(d, na(ri(0, 3000), 0xffff));
}
function hull(d) {
  u16(d, na(ri(1, 4000), 0xffff)); u16(d, na(ri(1, 600), 0xffff));
  u16(d, na(ri(0, 300), 0xffff)); u16(d, na(ri(0, 2000), 0xffff));
}

function message() {
  const pgns = [129038, 129039, 129040, 129794, 129809, 129810];
  const pgn = pgns[ri(0, pgns.length - 1)];
  const d = [];
  u8(d, ri(1, 27));
  switch (pgn) {
    case 129038: motion(d); u8(d, ri(0, 255)); u16(d, ri(0, 65535)); u16(d, na(ri(0, 62831), 0xffff));
      u16(d, na(ri(-2000, 2000), 0x7fff)); u8(d, ri(0, 15) | 0xf0); u8(d, 0xff); u8(d, ri(0, 255)); break;
    case 129039: motion(d); u8(d, ri(0, 255)); u16(d, ri(0, 65535)); u16(d, na(ri(0, 62831), 0xffff));
      u8(d, 0); u8(d, 0); u8(d, 0xff); u8(d, 0xff); break;
    case 129040: motion(d); u8(d, 0); u8(d, 0xff); u8(d, ri(0, 99)); u16(d, na(ri(0, 62831), 0xffff));
      u8(d, 0xff); hull(d); text(d, 20); u8(d, 0xff); u8(d, 0xff); break;
    case 129794: u32(d, ri(200000000, 775999999)); u32(d, ri(0, 999999999)); text(d, 7); text(d, 20);
      u8(d, ri(0, 99)); hull(d); u16(d, ri(0, 20000)); u32(d, ri(0, 86400000)); u16(d, na(ri(0, 2500), 0xffff));
      text(d, 20); u8(d, 0xff); u8(d, 0xff); break;
    case 129809: u32(d, ri(200000000, 775999999)); text(d, 20); u8(d, 0xff); u8(d, 0); break;
    case 129810: u32(d, ri(200000000, 775999999)); u8(d, ri(0, 99)); text(d, 7); text(d, 7); hull(d);
      u32(d, 0); u8(d, 0xff); u8(d, 0xff); u8(d, 0); break;
  }
  return `${pgn} ${ri(0, 252)} ${Buffer.from(d).toString('hex')}`;
}

const RAD = 180 / Math.PI;
function trim(s) { return s === undefined ? '' : String(s).replace(/[@ ]+$/, ''); }

function expect(parser, line) {
  const [pgn, src, hex] = line.split(' ');
  const b = Buffer.from(hex, 'hex');
  const bytes = Array.from(b).map((x) => x.toString(16).padStart(2, '0')).join(',');
  const m = parser.parseString(`2020-01-01T00:00:00.000Z,2,${pgn},${src},255,${b.length},${bytes}`);
  const f = (m && m.fields) || {};
  const e = { mmsi: f.userId };
  const pos = () => {
    if (f.longitude !== undefined && f.latitude !== undefined && Math.abs(f.latitude) <= 90 &&
        Math.abs(f.longitude) <= 180) { e.lon = f.longitude; e.lat = f.latitude; }
    if (f.cog !== undefined) e.cog = f.cog * RAD;
    if (f.sog !== undefined) e.sog = f.sog * 3.6;
    const h = f.heading !== undefined ? f.heading : f.trueHeading;
    if (h !== undefined) e.heading = h * RAD;
  };
  const dims = () => {
    const L = f.length, W = f.beam, RB = f.positionReferenceFromBow, RS = f.positionReferenceFromStarboard;
    if (L === undefined) { e.bow = 0; e.stern = 0; } else if (RB === undefined) { e.bow = L / 2; e.stern = L / 2; }
    else { e.bow = RB; e.stern = L - RB; }
    if (W === undefined) { e.port = 0; e.stbd = 0; } else if (RS === undefined) { e.port = W / 2; e.stbd = W / 2; }
    else { e.stbd = RS; e.port = W - RS; }
  };
  const type = () => { if (typeof f.typeOfShip === 'number') e.shiptype = f.typeOfShip; };
  switch (+pgn) {
    case 129038: pos(); if (f.rateOfTurn !== undefined) e.rot = f.rateOfTurn * RAD * 60; break;
    case 129039: pos(); break;
    case 129040: pos(); e.name = trim(f.name); type(); dims(); break;
    case 129794: e.imo = f.imoNumber; e.callsign = trim(f.callsign); e.name = trim(f.name); type(); dims();
      e.draught = f.draft === undefined ? 0 : f.draft; break;
    case 129809: e.name = trim(f.name); break;
    case 129810: type(); e.callsign = trim(f.callsign); dims(); break;
  }
  return e;
}

const argv = process.argv.slice(2);
if (argv[0] === 'gen') {
  seed = +argv[2];
  const out = [];
  for (let i = 0; i < +argv[3]; i++) out.push(message());
  fs.writeFileSync(argv[1], out.join('\n') + '\n');
} else {
  const { FromPgn } = require(path.join(argv[1], 'node_modules', '@canboat', 'canboatjs'));
  const parser = new FromPgn({});
  parser.on('error', () => {});
  parser.on('warning', () => {});
  const corpus = fs.readFileSync(argv[2], 'utf8').trim().split('\n');
  const ours = fs.readFileSync(argv[3], 'utf8').trim().split('\n');
  let bad = 0;
  corpus.forEach((line, i) => {
    const parts = ours[i].split('\t');
    const got = {};
    for (const kv of parts.slice(1)) {
      const k = kv.indexOf('=');
      const key = kv.slice(0, k), v = kv.slice(k + 1);
      got[key] = ['name', 'callsign'].includes(key) ? v : +v;
    }
    const exp = expect(parser, line);
    const keys = new Set([...Object.keys(exp), ...Object.keys(got)]);
    for (const k of keys) {
      if (k === 'shiptype' && exp[k] === undefined) continue;  // canboatjs names the type
      const a = got[k], b = exp[k];
      // canboatjs gives the rate of turn to 1e-5 rad/s, which is 0.034 degrees per minute.
      const tol = k === 'rot' ? 0.035 : (k === 'lon' || k === 'lat' ? 1e-9 : 1e-6) * Math.max(1, Math.abs(b));
      const ok = typeof b === 'number' && typeof a === 'number' ? Math.abs(a - b) <= tol : a === b;
      if (!ok) {
        if (bad < 30) console.log(`line ${i + 1} (${line.split(' ')[0]}): ${k} ours ${a} canboatjs ${b}`);
        bad++;
      }
    }
    if (parts[0] !== '0') { console.log(`line ${i + 1}: rc ${parts[0]}`); bad++; }
  });
  console.log(`${corpus.length} messages, ${bad} mismatches`);
  process.exit(bad ? 1 : 0);
}
