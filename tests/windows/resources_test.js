// Tessaly.exe as Windows shows it to a user: the version information and icon that Explorer and Task
// Manager read from the file, its manifest as the loader takes it, its icon in the notification area and
// on its windows (what an X taskbar shows of a Wine window is the window's icon), and the hardening flags
// of its header.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const desk = require('./wine_desk');

const { exe, helper, missing, waitFor, exited, startDesk, lineOf, jsonOf } = desk;
const root = path.resolve(__dirname, '..', '..');
const runtimeKey = 'HKLM\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';

// The file as a Windows path of the prefix (Wine's Z: drive is the Linux root).
const windowsPath = (p) => 'Z:' + path.resolve(p).replace(/\//g, '\\');

// The header fields of a PE32+ file that say how the loader may place and run it.
function peHeader(file) {
  const b = fs.readFileSync(file);
  const pe = b.readUInt32LE(0x3c);
  assert.equal(b.toString('latin1', pe, pe + 4), 'PE\0\0', 'a PE file');
  const coff = pe + 4;
  const optional = coff + 20;
  assert.equal(b.readUInt16LE(optional), 0x20b, 'PE32+');
  return {
    characteristics: b.readUInt16LE(coff + 18),
    imageBase: b.readBigUInt64LE(optional + 24),
    subsystemVersion: [b.readUInt16LE(optional + 48), b.readUInt16LE(optional + 50)],
    dllCharacteristics: b.readUInt16LE(optional + 70),
    // Data directory 5: the base relocations.
    relocationBytes: b.readUInt32LE(optional + 112 + 5 * 8 + 4),
  };
}

// The pixels of an 8-bit RGBA PNG that is not interlaced (the logo), as 0xAARRGGBB numbers.
function readRgbaPng(file) {
  const b = fs.readFileSync(file);
  const width = b.readUInt32BE(16);
  const height = b.readUInt32BE(20);
  assert.deepEqual([b[24], b[25], b[28]], [8, 6, 0], `${file} is 8-bit RGBA, not interlaced`);
  const chunks = [];
  for (let at = 8; at < b.length;) {
    const length = b.readUInt32BE(at);
    if (b.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(b.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * 4;
  const rows = [];
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    const up = y ? rows[y - 1] : Buffer.alloc(stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= 4 ? line[i - 4] : 0;
      const c = i >= 4 ? up[i - 4] : 0;
      const p = a + up[i] - c;
      const pa = Math.abs(p - a), pb = Math.abs(p - up[i]), pc = Math.abs(p - c);
      const predict = [0, a, up[i], (a + up[i]) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? up[i] : c][filter];
      line[i] = (line[i] + predict) & 0xff;
    }
    rows.push(line);
  }
  const pixels = [];
  for (const row of rows)
    for (let x = 0; x < width; ++x)
      pixels.push(((row[x * 4 + 3] << 24) | (row[x * 4] << 16) | (row[x * 4 + 1] << 8) | row[x * 4 + 2]) >>> 0);
  return { width, height, pixels };
}

// Mean difference per colour channel (0 to 255) of two pictures of 0xAARRGGBB pixels, each colour taken
// over black by its alpha: what a transparent pixel holds does not count.
function difference(a, b) {
  assert.equal(a.length, b.length);
  let sum = 0;
  for (let i = 0; i < a.length; ++i)
    for (const shift of [16, 8, 0]) {
      const over = (p) => (((p >>> shift) & 0xff) * (p >>> 24)) / 255;
      sum += Math.abs(over(a[i]) - over(b[i]));
    }
  return sum / (3 * a.length);
}

const requiredFlags = [
  [0x0040, 'DYNAMIC_BASE (ASLR)'],
  [0x0020, 'HIGH_ENTROPY_VA (64-bit ASLR)'],
  [0x0100, 'NX_COMPAT (DEP)'],
  [0x8000, 'TERMINAL_SERVER_AWARE'],
];

test('the header of Tessaly.exe asks for ASLR with high-entropy addresses, DEP and no Terminal Server '
  + 'compatibility, keeps its relocations and names subsystem version 6.0',
  { skip: fs.existsSync(exe) ? false : `${exe} is not built` }, () => {
    const h = peHeader(exe);
    for (const [bit, name] of requiredFlags) assert.ok(h.dllCharacteristics & bit, `${name} in 0x${h.dllCharacteristics.toString(16)}`);
    // Without its relocations the loader cannot move the image, whatever the flags say.
    assert.equal(h.characteristics & 0x0001, 0, 'IMAGE_FILE_RELOCS_STRIPPED');
    assert.ok(h.relocationBytes > 0, 'a base relocation table');
    assert.ok(h.imageBase > 0xffffffffn, `an image base above 4 GB, not 0x${h.imageBase.toString(16)}`);
    assert.deepEqual(h.subsystemVersion, [6, 0], 'the subsystem version of Windows 10 and 11, not XP\'s 5.2');
  });

test('Tessaly.exe as Explorer, the loader and the taskbar see it',
  { skip: missing(['program_resources.exe', 'tray_quit.exe', 'EmbeddedBrowserWebView.dll']) || false, timeout: 600000 },
  async (t) => {
    const d = await startDesk(t);
    const resources = async (...args) => {
      const run = await d.runToEnd([helper('program_resources.exe'), ...args]);
      assert.equal(run.code, 0, `program_resources.exe ${args.join(' ')}: ${run.out}`);
      const line = lineOf(run.out);
      assert.ok(line, `program_resources.exe ${args.join(' ')}: ${run.out}`);
      return JSON.parse(line);
    };
    const file = await resources('file', windowsPath(exe));

    await t.test('its version information holds the version --version prints, and the product\'s names', async () => {
      const printed = await d.runToEnd([exe, '--version']);
      assert.equal(printed.code, 0, printed.out);
      const line = lineOf(printed.out, (l) => l.startsWith('tessaly '));
      const m = /^tessaly ((\d+)\.(\d+)\.(\d+))$/.exec(line ?? '');
      assert.ok(m, printed.out);
      const version = m[1];
      const v = file.version;
      assert.equal(v.fileVersion, `${version}.0`, JSON.stringify(v));
      assert.equal(v.productVersion, `${version}.0`);
      assert.equal(v.fileType, 1, 'VFT_APP');
      assert.deepEqual(v.strings, {
        translation: '040904b0',
        CompanyName: 'OSKAMERE',
        FileDescription: 'Tessaly - multi-monitor utility for Windows',
        FileVersion: version,
        InternalName: 'Tessaly',
        OriginalFilename: 'Tessaly.exe',
        ProductName: 'Tessaly',
        ProductVersion: version,
      });
    });

    await t.test('its icon group 32512 is the logo in the sizes Windows asks for, the largest as PNG', async () => {
      const images = file.icons.images;
      assert.ok(Array.isArray(images), JSON.stringify(file.icons));
      const sizes = images.map((i) => i.width);
      for (const size of [16, 20, 24, 32, 40, 48, 64, 256]) assert.ok(sizes.includes(size), `${size} in ${sizes}`);
      for (const image of images) {
        assert.equal(image.height, image.width);
        assert.equal(image.bits, 32, `${image.width}: 32-bit`);
        assert.equal(image.format, image.width === 256 ? 'png' : 'bmp', `${image.width}: ${image.format}`);
        assert.equal(image.made, image.width, `the system makes an icon of the ${image.width}-pixel image`);
      }
      const logo = readRgbaPng(path.join(root, 'pages', 'assets', 'logo.png'));
      const icon = await resources('icon', windowsPath(exe), String(logo.width));
      assert.ok(difference(icon.program, logo.pixels) < 1, 'the icon at the logo\'s size is the logo');
    });

    await t.test('the loader takes its manifest: long paths, per-monitor DPI, the common controls 6', async () => {
      const m = file.manifest;
      assert.deepEqual(m.settings, { longPathAware: 'true', dpiAwareness: 'PerMonitorV2' }, JSON.stringify(m));
      assert.ok(m.assemblies.some((a) => /^Microsoft\.Windows\.Common-Controls,.*version="6\./.test(a)), JSON.stringify(m));
    });

    await t.test('its icon, not the system\'s, shows in the notification area and for its window', async () => {
      // A stand-in for the WebView2 runtime gives the main window a window of the program's own.
      const folder = path.join(d.prefix, 'drive_c', 'fakewebview', '120.0.0.0');
      fs.mkdirSync(path.join(folder, 'EBWebView', 'x64'), { recursive: true });
      fs.copyFileSync(helper('EmbeddedBrowserWebView.dll'), path.join(folder, 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll'));
      const reg = await d.runToEnd(['reg', 'add', runtimeKey, '/v', 'EBWebView', '/t', 'REG_SZ', '/d',
        'C:\\fakewebview\\120.0.0.0', '/f', '/reg:32']);
      assert.equal(reg.code, 0, reg.out);
      const record = path.join(d.prefix, '..', 'fake-webview.jsonl');
      const gui = d.run([exe], { env: { ...d.env, TESSALY_FAKE_WEBVIEW_LOG: windowsPath(record) } });
      let output = '';
      gui.stdout.on('data', (x) => { output += x; });
      gui.stderr.on('data', (x) => { output += x; });
      await waitFor('the main window\'s page', () => fs.existsSync(record) && /"navigate"/.test(fs.readFileSync(record, 'utf8')));

      // Wine without a desktop shell of its own shows the notification area as a window of its own.
      // That window comes when the first icon is added, and the icon's slot shows before Wine has drawn
      // the icon in it: until then the screen there is neither icon.
      let last = null;
      const tray = await waitFor('an icon drawn in the notification area', async () => {
        const seen = await d.runToEnd([helper('program_resources.exe'), 'tray', windowsPath(exe)]);
        const icons = seen.code === 0 && lineOf(seen.out) && jsonOf(seen.out);
        if (icons) last = icons;
        return icons && icons.icons.some((s) => s.program < 2 || s.system < 2) && icons;
      }).catch((e) => { e.message += `: ${JSON.stringify(last)}`; throw e; });
      assert.equal(tray.icons.length, 1, JSON.stringify(tray));
      const [shown] = tray.icons;
      assert.ok(shown.program < 2 && shown.system > 10, `the program's icon: ${JSON.stringify(shown)}`);

      // The icon Wine gives the main window's X window (_NET_WM_ICON: width, height, then ARGB pixels):
      // the class icon of the window, at the large-icon size.
      const x = (cmd, args) => {
        const r = spawnSync(cmd, args, { env: d.env, encoding: 'utf8' });
        assert.equal(r.status, 0, `${cmd} (x11-utils, scripts/install-deps.sh): ${r.error || r.stderr}`);
        return r.stdout;
      };
      const mainWindow = await waitFor('the main window on the X screen', () => {
        const found = x('xwininfo', ['-root', '-tree']).split('\n')
          .map((l) => /^\s+(0x[0-9a-f]+) "Tessaly": \("tessaly\.exe" "tessaly\.exe"\)\s+(\d+)x(\d+)/.exec(l))
          .filter((m) => m && Number(m[2]) > 200 && Number(m[3]) > 200);
        return found.length === 1 && found[0][1];
      });
      const property = x('xprop', ['-id', mainWindow, '-notype', '-f', '_NET_WM_ICON', '32c', ' $0+', '_NET_WM_ICON']);
      const values = (property.match(/\d+/g) || []).map(Number);
      assert.ok(values.length > 2, property);
      const [width, height] = values;
      const pixels = values.slice(2, 2 + width * height);
      const icon = await resources('icon', windowsPath(exe), String(width));
      assert.equal(width, height);
      const mine = difference(pixels, icon.program);
      const system = difference(pixels, icon.system);
      assert.ok(mine < 2 && system > 10, `the window's icon differs by ${mine} from the program's, by ${system} from the system's`);

      const quit = await d.runToEnd([helper('tray_quit.exe')]);
      assert.equal(quit.code, 0, `tray_quit.exe: ${quit.code} ${quit.out}`);
      assert.equal(await exited(gui), 0, output);
    });
  });
