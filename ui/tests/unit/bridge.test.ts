import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ask, message, open } from '@/bridge/dialog'
import { getVersion } from '@/bridge/app'
import { listen } from '@/bridge/event'
import { exit, relaunch } from '@/bridge/process'
import { check } from '@/bridge/updater'
import { fetch } from '@/bridge/http'
import * as commands from '@/bridge/commands'
import { FakeHost, serveHttp } from './fakeHost'

let host: FakeHost
beforeEach(() => {
  host = new FakeHost().install()
})
afterEach(() => {
  delete (globalThis as any).__VH_INTERNALS__
})

const answer = (value: unknown) => () => value

describe('call arguments on the wire', () => {
  const channel = expect.stringMatching(/^__CHANNEL__:\d+$/)
  it.each([
    ['get_config', () => commands.getConfig(), {}],
    ['get_active_downloads', () => commands.getActiveDownloads(), {}],
    ['cancel_action', () => commands.cancelAction('u'), { id: 'u' }],
    ['open_directory', () => commands.openDirectory('/p'), { path: '/p' }],
    ['delete_directory', () => commands.deleteDirectory('/p'), { path: '/p' }],
    [
      'download_file',
      () => commands.downloadFile('u', 'https://h/a', '/p/a'),
      { id: 'u', url: 'https://h/a', path: '/p/a' },
    ],
    ['extract_file', () => commands.extractFile('u', '/p/a', '/p/G'), { id: 'u', zipPath: '/p/a', destPath: '/p/G' }],
    [
      'save_config',
      () => commands.saveConfig({ default_install_path: '/p', installed_games: [{ uuid: 'u', path: '/p/G' }] }),
      { config: { default_install_path: '/p', installed_games: [{ uuid: 'u', path: '/p/G' }] } },
    ],
    ['plugin:process|exit', () => exit(0), { code: 0 }],
    ['plugin:process|restart', () => relaunch(), {}],
    ['plugin:app|version', () => getVersion(), {}],
    ['plugin:updater|check', () => check(), {}],
    [
      'plugin:dialog|message',
      () => message('boom', { title: 'Erreur', kind: 'error' }),
      { message: 'boom', title: 'Erreur', kind: 'error' },
    ],
    [
      'plugin:dialog|ask',
      () => ask('sure?', { title: 'Désinstallation', kind: 'warning' }),
      { message: 'sure?', title: 'Désinstallation', kind: 'warning' },
    ],
    [
      'plugin:dialog|open',
      () => open({ directory: true, multiple: false, defaultPath: undefined }),
      { options: { directory: true, multiple: false } },
    ],
    [
      'plugin:dialog|open',
      () => open({ directory: true, multiple: false, defaultPath: '/x' }),
      { options: { directory: true, multiple: false, defaultPath: '/x' } },
    ],
  ])('%s', async (cmd, call, expected) => {
    host.on(cmd, answer(null))
    await call()
    expect(host.calls).toEqual([{ cmd, args: expected }])
  })

  it('the update handle installs through a channel with its rid', async () => {
    host.on(
      'plugin:updater|check',
      answer({ rid: 7, currentVersion: '1.0.0', version: '1.2.0', date: null, body: 'n', rawJson: {} }),
    )
    host.on('plugin:updater|download_and_install', answer(null))
    const update = await check()
    expect(update?.version).toBe('1.2.0')
    await update!.downloadAndInstall()
    expect(host.callsOf('plugin:updater|download_and_install')).toEqual([{ onEvent: channel, rid: 7 }])
    // Progress messages have no reader and the channel is released afterwards.
    expect(host.callbacks.size).toBe(0)
  })

  it('a failed call rejects with the host error text', async () => {
    host.on('cancel_action', () => Promise.reject('Aucune action en cours'))
    await expect(commands.cancelAction('u')).rejects.toBe('Aucune action en cours')
  })

  it('no host at all is a rejected call, not a throw', async () => {
    delete (globalThis as any).__VH_INTERNALS__
    await expect(commands.getConfig()).rejects.toThrow('host bridge unavailable')
  })
})

describe('events', () => {
  it('listen registers a handler, unlisten removes it before telling the host', async () => {
    host.on('plugin:event|listen', answer(42)).on('plugin:event|unlisten', answer(null))
    const seen: unknown[] = []
    const unlisten = await listen<{ id: string }>('download-progress', (event) => seen.push(event.payload))
    const [listenArgs] = host.callsOf('plugin:event|listen')
    expect(listenArgs).toEqual({ event: 'download-progress', target: { kind: 'Any' }, handler: expect.any(Number) })
    host.deliver(listenArgs.handler, { event: 'download-progress', id: 42, payload: { id: 'a' } })
    await unlisten()
    host.deliver(listenArgs.handler, { event: 'download-progress', id: 42, payload: { id: 'b' } })
    expect(seen).toEqual([{ id: 'a' }])
    expect(host.callsOf('plugin:event|unlisten')).toEqual([{ event: 'download-progress', eventId: 42 }])
  })

  it('a refused listen leaves no callback behind', async () => {
    host.on('plugin:event|listen', () => Promise.reject('not allowed'))
    await expect(listen('x', () => {})).rejects.toBe('not allowed')
    expect(host.callbacks.size).toBe(0)
  })
})

describe('http fetch', () => {
  it('sends the request as a plain GET and streams the body in chunks', async () => {
    serveHttp(host, {
      'https://h/a': {
        status: 200,
        body: '{"hello":"wörld"}',
        chunkSize: 3,
        headers: [['content-type', 'application/json']],
      },
    })
    const response = await fetch('https://h/a')
    expect(host.callsOf('plugin:http|fetch')).toEqual([
      { clientConfig: { method: 'GET', url: 'https://h/a', headers: [], data: null } },
    ])
    expect(response.ok).toBe(true)
    expect(response.headers.get('content-type')).toBe('application/json')
    expect(response.url).toBe('https://h/a')
    expect(await response.json()).toEqual({ hello: 'wörld' })
    expect(host.callbacks.size).toBe(0)
  })

  it.each([101, 103, 204, 205, 304])('status %d reads no body', async (status) => {
    serveHttp(host, { 'https://h/a': { status } })
    const response = await fetch('https://h/a')
    expect(response.status).toBe(status)
    expect(await response.text()).toBe('')
    expect(host.callsOf('plugin:http|fetch_read_body')).toEqual([])
  })

  it.each([200, 404, 500])('status %d reads the body once', async (status) => {
    serveHttp(host, { 'https://h/a': { status, body: 'x' } })
    const response = await fetch('https://h/a')
    expect(response.ok).toBe(status === 200)
    expect(await response.text()).toBe('x')
    expect(host.callsOf('plugin:http|fetch_read_body')).toEqual([
      { rid: expect.any(Number), streamChannel: expect.stringMatching(/^__CHANNEL__:/) },
    ])
  })

  it('a failing body read errors the body', async () => {
    serveHttp(host, { 'https://h/a': { status: 200, failRead: 'connection reset' } })
    const response = await fetch('https://h/a')
    await expect(response.text()).rejects.toBe('connection reset')
  })

  it('an address outside the scope rejects the fetch', async () => {
    serveHttp(host, {})
    await expect(fetch('https://evil/')).rejects.toMatch('not allowed')
  })
})

vi.useRealTimers()
