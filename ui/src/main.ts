// First: the host calls the page waits on go out before the framework below is evaluated.
import './boot/start'
import { createApp } from 'vue'
import App from './App.vue'
import './style.css'

createApp(App).mount('#app')
