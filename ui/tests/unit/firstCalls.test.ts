import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeHost } from './fakeHost'

const storedConfig = { default_install_path: '/J', installed_games: [{ uuid: 'a', path: '/J/a' }] }
const offered = { rid: 7, currentVersion: '1.1.3', version: '1.2.0', body: 'notes', rawJson: {} }

// Each test gets the module afresh: the early calls are state of the page's one script run.
async function freshPage() {
  vi.resetModules()
  const boot = await import('@/boot/firstCalls')
  const { bridgeAppServices } = await import('@/composables/useInstallerApp')
  return { boot, services: bridgeAppServices }
}

let host: FakeHost
beforeEach(() => {
  host = new FakeHost()
    .on('plugin:updater|check', () => offered)
    .on('get_config', () => storedConfig)
    .install()
})
afterEach(() => {
  delete (globalThis as any).__VH_INTERNALS__
})

describe('the first host calls', () => {
  it('go out at once, check first, and the root component takes them over without asking again', async () => {
    const { boot, services } = await freshPage()
    boot.startFirstCalls()
    expect(host.calls.map((call) => call.cmd)).toEqual(['plugin:updater|check', 'get_config'])

    const [update, config] = await Promise.all([services.checkUpdate(), services.getConfig()])
    expect(update?.version).toBe('1.2.0')
    expect(update?.rid).toBe(7)
    expect(config).toEqual(storedConfig)
    expect(host.calls).toHaveLength(2)

    // Taken once: a later check (after a failed update) and a later load are calls of their own.
    offered.version = '1.3.0'
    expect((await services.checkUpdate())?.version).toBe('1.3.0')
    await services.getConfig()
    expect(host.calls.map((call) => call.cmd)).toEqual([
      'plugin:updater|check',
      'get_config',
      'plugin:updater|check',
      'get_config',
    ])
    offered.version = '1.2.0'
  })

  it('hand a failure to whoever takes them, as the host sent it', async () => {
    host
      .on('get_config', () => Promise.reject('settings unreadable'))
      .on('plugin:updater|check', () => Promise.reject('service down'))
    const { boot, services } = await freshPage()
    boot.startFirstCalls()
    // The answers arrive before anyone takes them, as when the page is slow to mount.
    await new Promise((resolve) => setTimeout(resolve, 0))
    await expect(services.getConfig()).rejects.toBe('settings unreadable')
    await expect(services.checkUpdate()).rejects.toBe('service down')
  })

  it('are made on demand when the page did not start them', async () => {
    const { services } = await freshPage()
    expect(await services.getConfig()).toEqual(storedConfig)
    expect(await services.checkUpdate()).not.toBeNull()
    expect(host.calls.map((call) => call.cmd)).toEqual(['get_config', 'plugin:updater|check'])
  })
})
