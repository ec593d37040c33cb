#!/usr/bin/python3
"""Reads sentences (one a line) with pynmea2.parse(line, check=True) and prints one line each:
the sentence type and its fields as key=value words, positions in decimal degrees.
Exits 1 at the first line that does not parse (printed as "ERR <line>: <reason>")."""
import sys

import pynmea2


def deg(v, d, width):
    if not v:
        return ""
    x = int(v[:width]) + float(v[width:]) / 60.0
    return repr(-x if d in ("S", "W") else x)


def main():
    for raw in open(sys.argv[1], encoding="ascii"):
        line = raw.rstrip("\r\n")
        try:
            m = pynmea2.parse(line, check=True)
        except Exception as e:  # noqa: BLE001 - any parse failure is reported
            print("ERR %s: %s" % (line, e))
            return 1
        t = m.sentence_type
        out = [t, "len=%d" % (len(raw.rstrip("\n")) + 1)]
        if t == "APB":
            for k in ("cross_track_err_mag", "dir_steer", "arr_circle_entered", "perp_passed", "bearing_to_dest",
                      "bearing_type", "dest_waypoint_id", "bearing_pres_dest", "heading_to_dest"):
                out.append("%s=%s" % (k, getattr(m, k)))
        elif t == "RMB":
            for k in ("cross_track_error", "cte_correction_dir", "dest_waypoint_id", "dest_range", "dest_true_bearing",
                      "dest_velocity", "arrival_alarm"):
                out.append("%s=%s" % (k, getattr(m, k)))
            out.append("lat=" + deg(m.dest_lat, m.dest_lat_dir, 2))
            out.append("lon=" + deg(m.dest_lon, m.dest_lon_dir, 3))
        elif t == "RTE":
            out.append("total=%s num=%s type=%s" % (m.num_in_seq, m.sen_num, m.start_type))
            out.append("names=" + ",".join(m.waypoint_list))
        elif t == "WPL":
            out.append("name=%s" % m.waypoint_id)
            out.append("lat=" + deg(m.lat, m.lat_dir, 2))
            out.append("lon=" + deg(m.lon, m.lon_dir, 3))
        print(" ".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
