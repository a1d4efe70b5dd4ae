// First, so that the order of the style layers is set before any other rule is read.
import './styles.css';
import { render } from 'preact';
import { App } from './app';

render(<App />, document.getElementById('app')!);
