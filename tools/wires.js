// SPDX-License-Identifier: GPL-2.0-or-later
// node tools/wires.js DRAWING.svg...: fails where wires of two nets in a netlistsvg drawing would
// read as one: a stretch of line shared, one ending on the other, or two ends on one line closer
// than GAP.
'use strict';
const fs = require('fs');

const LINE = /<line x1="([-\d.]+)" x2="([-\d.]+)" y1="([-\d.]+)" y2="([-\d.]+)" class="net_(\w+)"/g;

// A point of segment s, its ends included.
function touches(s, x, y) {
    return (s.x1 === s.x2 && x === s.x1 && y >= Math.min(s.y1, s.y2) && y <= Math.max(s.y1, s.y2)) ||
           (s.y1 === s.y2 && y === s.y1 && x >= Math.min(s.x1, s.x2) && x <= Math.max(s.x1, s.x2));
}

const GAP = 20; // less than the connector's pitch of 30

// Two segments on one line that overlap, or come within GAP of each other.
function share(a, b) {
    const apart = (p1, p2, q1, q2) =>
        Math.max(Math.min(p1, p2), Math.min(q1, q2)) - Math.min(Math.max(p1, p2), Math.max(q1, q2));
    if (a.x1 === a.x2 && b.x1 === b.x2 && a.x1 === b.x1)
        return apart(a.y1, a.y2, b.y1, b.y2) < GAP;
    if (a.y1 === a.y2 && b.y1 === b.y2 && a.y1 === b.y1)
        return apart(a.x1, a.x2, b.x1, b.x2) < GAP;
    return false;
}

let status = 0;
for (const path of process.argv.slice(2)) {
    const segments = [...fs.readFileSync(path, 'utf8').matchAll(LINE)].map((m) => (
        {x1: +m[1], x2: +m[2], y1: +m[3], y2: +m[4], net: m[5]}));
    const said = new Set();
    for (const a of segments)
        for (const b of segments) {
            if (a.net >= b.net)
                continue;
            const fault = share(a, b) ? 'share a line' :
                [[a, b], [b, a]].some(([s, t]) => touches(t, s.x1, s.y1) || touches(t, s.x2, s.y2)) ? 'meet' : null;
            const words = `${path}: the wires of nets ${a.net} and ${b.net} ${fault} near (${a.x1},${a.y1})`;
            if (fault && !said.has(a.net + ' ' + b.net)) {
                said.add(a.net + ' ' + b.net);
                console.error(words);
                status = 1;
            }
        }
}
process.exit(status);
