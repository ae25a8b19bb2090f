// The built page in Debian's Chromium with the fake host bridge, shared by the browser suites.
import assert from 'node:assert/strict'
import { after, before } from 'node:test'
import { createServer } from 'node:http'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, extname, join, normalize, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const here = dirname(fileURLToPath(import.meta.url))
const uiDir = resolve(here, '../..')
// The page the build tree under test made (ctest names it; build/<preset>/ui/dist).
export const distDir = resolve(process.env.VH_PAGE_DIR || resolve(uiDir, '../build/testbuild/ui/dist'))
export const shotsDir = resolve(uiDir, '../artifacts/ui')
const chromiumPath = process.env.VH_CHROMIUM || '/usr/bin/chromium'
const fakeHost = readFileSync(join(here, 'fakeHost.js'), 'utf8')

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' }

/** Serves dist/ on loopback and starts Chromium; `browser.openPage(scenario)` opens a page. */
export async function startBrowser() {
  assert.ok(existsSync(join(distDir, 'index.html')), `build the page first: ${distDir} is missing`)
  mkdirSync(shotsDir, { recursive: true })
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname
    const file = normalize(join(distDir, path === '/' ? 'index.html' : path))
    if (!file.startsWith(distDir) || !existsSync(file)) {
      res.writeHead(404).end()
      return
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' })
    res.end(readFileSync(file))
  })
  await new Promise((done) => server.listen(0, '127.0.0.1', done))
  const origin = `http://127.0.0.1:${server.address().port}`
  const userDataDir = mkdtempSync(join(tmpdir(), 'vh-ui-chromium-'))
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath,
    headless: true,
    // The scrollbars are part of what is checked.
    ignoreDefaultArgs: ['--hide-scrollbars'],
    viewport: { width: 1400, height: 850 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
  // Waits are for states, not for time: generous enough for a loaded two-core machine.
  context.setDefaultTimeout(30000)
  // Nothing leaves the machine: only the local page server answers.
  await context.route('**/*', (route) =>
    route.request().url().startsWith(origin) ? route.continue() : route.abort('blockedbyclient'),
  )

  async function openPage(scenario) {
    const page = await context.newPage()
    const errors = []
    page.on('pageerror', (error) => errors.push(error))
    await page.addInitScript(`window.__SCENARIO__ = ${JSON.stringify(scenario)};\n${fakeHost}`)
    await page.goto(origin + '/')
    page.errors = errors
    return page
  }

  async function stop() {
    await context?.close()
    await new Promise((done) => server?.close(done))
    rmSync(userDataDir, { recursive: true, force: true })
  }

  return { context, origin, openPage, stop }
}

/** One Chromium for the test file: started before its tests, stopped after them. */
export function chromiumForTests() {
  let browser
  before(async () => {
    browser = await startBrowser()
  })
  after(async () => {
    await browser?.stop()
  })
  return { openPage: (scenario) => browser.openPage(scenario) }
}

export const games = (n) =>
  Array.from({ length: n }, (_, i) => ({
    uuid: `g${i}`,
    name: ['Alpha Quest', 'Beta Racer', 'Gamma Tactics', 'Delta Drift', 'Epsilon Saga', 'Zeta Arena', 'Eta Legends'][
      i % 7
    ],
    imageUrl: `https://img.invalid/${i}.png`,
    downloadUrl: `https://cdn.invalid/${i}.tar.zst`,
  }))

export const calls = (page, cmd) =>
  page.evaluate((c) => window.__calls.filter((x) => x.cmd === c).map((x) => x.args), cmd)
export const style = (locator, property) => locator.evaluate((el, p) => getComputedStyle(el)[p], property)
// A picture can take long on a machine busy with other suites: a generous bound of its own.
export const shot = (page, name) => page.screenshot({ path: join(shotsDir, `${name}.png`), timeout: 30000 })
// Every entrance animation has ended: what is shown is the steady state.
export const settle = (page) =>
  page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
  )

export const catalogue = (list) => ({ status: 200, body: JSON.stringify(list) })
