// What the tests read from the X server beyond xprop and xwininfo: the owner
// of a selection (the compositing manager's and the system tray's are
// selections), asked in the X protocol itself by Perl (always on Debian),
// which reaches the server's abstract socket where Node's sockets cannot.

import { execFile } from 'node:child_process'
import { promisify } from 'node:util'

const execFileAsync = promisify(execFile)

const SELECTION_OWNER_SCRIPT = String.raw`
  use strict; use Socket;
  my ($display, $name) = @ARGV;
  socket(my $x, AF_UNIX, SOCK_STREAM, 0) or die "socket: $!\n";
  connect($x, pack_sockaddr_un("\0/tmp/.X11-unix/X$display")) or die "connect: $!\n";
  binmode $x;
  sub take { my ($count) = @_; my $data = '';
    while (length($data) < $count) { sysread($x, $data, $count - length($data), length($data)) or die "the X server hung up\n" }
    return $data }
  syswrite($x, pack("a1 x S S S S x2", "l", 11, 0, 0, 0));
  my $head = take(8);
  take(unpack("x6 S", $head) * 4);
  die "the X server refused the connection\n" unless unpack("C", $head) == 1;
  my $length = length($name);
  my $padding = (4 - $length % 4) % 4;
  syswrite($x, pack("C C S S x2", 16, 0, (8 + $length + $padding) / 4, $length) . $name . ("\0" x $padding));
  my $reply = take(32);
  die "the X server refused InternAtom\n" unless unpack("C", $reply) == 1;
  syswrite($x, pack("C x S L", 23, 2, unpack("x8 L", $reply)));
  $reply = take(32);
  die "the X server refused GetSelectionOwner\n" unless unpack("C", $reply) == 1;
  print unpack("x8 L", $reply), "\n";
`

// The X window that owns the selection `name`, or 0 when nobody does.
export async function selectionOwner(environment, name) {
  const display = environment.display.replace(/^:/, '').split('.')[0]
  const { stdout } = await execFileAsync('perl', ['-e', SELECTION_OWNER_SCRIPT, display, name], { env: environment.env, timeout: 10_000 })
  return Number(stdout.trim())
}

// Every window of the display as { id, name, depth, parent }, from the
// indented tree that xwininfo prints.
export async function windowTree(environment) {
  const { stdout } = await execFileAsync('xwininfo', ['-root', '-tree'], { env: environment.env, maxBuffer: 16 * 1024 * 1024 })
  const windows = []
  const parents = []
  for (const line of stdout.split('\n')) {
    const match = /^(\s+)(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\))/.exec(line)
    if (!match) continue
    const depth = match[1].length
    while (parents.length > 0 && parents.at(-1).depth >= depth) parents.pop()
    const window = { id: match[2], name: match[3] ?? null, depth, parent: parents.at(-1)?.id ?? null }
    windows.push(window)
    parents.push(window)
  }
  return windows
}

// Whether `id` lies inside `ancestor` in the tree.
export function isInside(tree, id, ancestor) {
  const byId = new Map(tree.map((window) => [window.id, window]))
  for (let at = byId.get(id)?.parent; at; at = byId.get(at)?.parent) {
    if (at === ancestor) return true
  }
  return false
}

// A window property's values as numbers, or [] when it is not set.
export async function cardinals(environment, id, property) {
  const { stdout } = await execFileAsync('xprop', ['-id', id, '-f', property, '32c', ' $0+', property], {
    env: environment.env,
    maxBuffer: 64 * 1024 * 1024,
  })
  if (/not found|no such atom/.test(stdout)) return []
  return stdout
    .replace(/^[^)]*\)/, '')
    .split(',')
    .map((field) => Number(field.trim()))
}
